# SPDX-License-Identifier: MIT
"""Every text the window shows has a translation in each language file, as the code stands now.

Usage: translations_complete.py LUPDATE SOURCE_FOLDER TS_FILE...

Each .ts file is brought up to date with the sources in a temporary folder (the checkout is left
alone), so a text added to the code without a translation shows as unfinished. A translation must
keep its source's placeholders (%1, %2 ...) and its line breaks.
"""
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def main():
    lupdate, sources, ts_files = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3:]
    code = sorted(str(p) for p in sources.iterdir() if p.suffix in (".cpp", ".h"))
    faults = []
    with tempfile.TemporaryDirectory() as work:
        for ts in map(pathlib.Path, ts_files):
            copy = pathlib.Path(work) / ts.name
            shutil.copyfile(ts, copy)
            subprocess.run([lupdate, "-silent", "-no-obsolete", "-locations", "none", *code, "-ts", str(copy)],
                           check=True)
            messages = ET.parse(copy).getroot().iter("message")
            count = 0
            for message in messages:
                count += 1
                source = message.findtext("source") or ""
                translation = message.find("translation")
                text = translation.text or "" if translation is not None else ""
                kind = translation.get("type") if translation is not None else "missing"
                where = f"{ts.name}: {source!r}"
                if kind or not text.strip():
                    faults.append(f"{where} has no finished translation ({kind or 'empty'})")
                elif sorted(re.findall(r"%\d", source)) != sorted(re.findall(r"%\d", text)):
                    faults.append(f"{where} is translated with other placeholders: {text!r}")
                elif source.count("\n") != text.count("\n"):
                    faults.append(f"{where} is translated with other line breaks: {text!r}")
            if count == 0:
                faults.append(f"{ts.name} holds no texts: lupdate found none in {sources}")
    for fault in faults:
        print(fault)
    print(f"{len(ts_files)} language files checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

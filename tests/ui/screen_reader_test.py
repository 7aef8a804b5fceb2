# SPDX-License-Identifier: MIT
"""The window as a screen reader hears it: over AT-SPI, from another process.

Runs tidex on a private X server and a private session bus with its accessibility bridge on,
finds it on the accessibility bus and reads each control's role, name, value, label and lines.
Exits 77 (skipped) with the reason when the bus, the X server or pyatspi is not there.

    screen_reader_test.py TIDEX_BINARY
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
INSIDE = "TIDEX_SCREEN_READER_INSIDE"


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(SKIP)


def relaunch_inside_bus_and_display():
    """Starts this script again on a private session bus and a private X server."""
    for tool in ("dbus-run-session", "xvfb-run"):
        if not shutil.which(tool):
            skip(f"{tool} is not installed")
    command = ["dbus-run-session", "--", "xvfb-run", "-a", "-s", "-screen 0 1024x768x24",
               sys.executable, os.path.abspath(__file__)] + sys.argv[1:]
    env = dict(os.environ, **{INSIDE: "1"})
    # The Qt platform of the other tests is offscreen, which has no accessibility bridge.
    env.pop("QT_QPA_PLATFORM", None)
    try:
        return subprocess.run(command, env=env, timeout=150).returncode
    except subprocess.TimeoutExpired:
        print("FAIL: the test did not end in time")
        return 1


def start_accessibility_bus():
    """The bus launcher of at-spi2-core; it starts the registry when the first client asks."""
    for launcher in ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"):
        if os.access(launcher, os.X_OK):
            return subprocess.Popen([launcher, "--launch-immediately"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    skip("at-spi2-core's at-spi-bus-launcher is not installed")


class Ended(Exception):
    """Something waited for can no longer come."""


def wait_for(what, probe, seconds=60.0):
    """What the probe finds once it finds something; a probe that raises has found nothing yet."""
    end = time.monotonic() + seconds
    last = None
    while time.monotonic() < end:
        try:
            found = probe()
            if found:
                return found
        except Ended:
            raise
        except Exception as error:  # the window is still being built, or the bus still starting
            last = error
        time.sleep(0.1)
    raise AssertionError(f"gave up waiting for {what}" + (f" ({last})" if last else ""))


# A drawing of two faces and a line: the list shows what a cleaning keeps of it.
DRAWING = "\n".join([
    "0", "SECTION", "2", "ENTITIES",
    "0", "3DFACE", "8", "0",
    "10", "0", "20", "0", "30", "0", "11", "1", "21", "0", "31", "0",
    "12", "1", "22", "1", "32", "0", "13", "0", "23", "1", "33", "0",
    "0", "LINE", "8", "0", "10", "0", "20", "0", "30", "0", "11", "1", "21", "1", "31", "0",
    "0", "3DFACE", "8", "0",
    "10", "0", "20", "0", "30", "1", "11", "1", "21", "0", "31", "1",
    "12", "1", "22", "1", "32", "1", "13", "0", "23", "1", "33", "1",
    "0", "ENDSEC", "0", "EOF", ""])


class Window:
    """The tidex window's accessible tree, looked up by role and name."""

    def __init__(self, pyatspi, app):
        self.pyatspi = pyatspi
        self.app = app

    def all(self):
        found = []

        def walk(node):
            found.append(node)
            for child in node:
                if child is not None:
                    walk(child)
        walk(self.app)
        return found

    def find(self, role, name=None, labelled=None):
        for node in self.all():
            if node.getRoleName() != role:
                continue
            if name is not None and node.name != name:
                continue
            if labelled is not None and labelled not in self.labels(node):
                continue
            return node
        raise AssertionError(f"no {role} named {name!r} labelled {labelled!r}; the window holds: "
                             + ", ".join(f"{n.getRoleName()} {n.name!r}" for n in self.all()))

    def labels(self, node):
        names = []
        for relation in node.getRelationSet():
            if relation.getRelationType() == self.pyatspi.RELATION_LABELLED_BY:
                names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
        return names


class Checks:
    def __init__(self):
        self.failures = []

    def equal(self, what, actual, expected):
        if actual != expected:
            self.failures.append(f"{what}: heard {actual!r}, expected {expected!r}")


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def editable_child(node):
    for child in node:
        if child is not None and child.getRoleName() == "text":
            return child
    raise AssertionError(f"{node.name!r} has no text field")


def run_checks(pyatspi, window, folder, checks):
    drawing = os.path.join(folder, "faces.dxf")
    output = os.path.join(folder, "faces-clean.dxf")

    # The file boxes: a combo box names itself by what it holds and takes its caption from
    # its label, as a screen reader reads a labelled field.
    for caption, path in (("File in", drawing), ("File out", output)):
        box = window.find("combo box", labelled=caption)
        checks.equal(f"{caption} holds", text_of(editable_child(box)), path)
        checks.equal(f"{caption} field's name", editable_child(box).name, caption)

    for name in ("Browse for File in", "Browse for File out", "Tidex it !"):
        window.find("push button", name)
    logo = window.find("image")
    checks.equal("logo", logo.name, "About Tidex")

    # The spinner reads the number of lines to remove, and a screen reader may set it.
    window.find("check box", "Remove lines").queryAction().doAction(0)
    spinner = window.find("spin button", "# lines")
    value = spinner.queryValue()
    checks.equal("spinner's value", value.currentValue, 4.0)
    checks.equal("spinner's range", (value.minimumValue, value.maximumValue), (0.0, 10.0))
    value.currentValue = 2.0
    lines = window.find("text", "# lines")
    wait_for("the box to show the set number", lambda: text_of(lines) == "2")
    checks.equal("spinner's value once set", spinner.queryValue().currentValue, 2.0)
    window.find("check box", "Remove lines").queryAction().doAction(0)

    # The list: its rows are the kept lines, and its selected row the current line.
    window.find("push button", "Tidex it !").queryAction().doAction(0)
    data = window.find("list", "Data")
    table = wait_for("the list to fill", lambda: data.queryTable() if data.queryTable().nRows else None)
    # The list holds the kept lines; the file has one more EOF after them.
    with open(output, encoding="ascii") as written:
        kept = written.read().splitlines()[:-1]
    checks.equal("list's rows", table.nRows, len(kept))
    checks.equal("last line", table.getAccessibleAt(len(kept) - 1, 0).name, kept[-1])
    checks.equal("list's columns", table.nColumns, 1)
    checks.equal("first line", table.getAccessibleAt(0, 0).name, kept[0])
    checks.equal("current line before any", list(table.getSelectedRows()), [])
    checks.equal("face count", text_of(window.find("text", "# Faces")), "2")

    # A click on the second line makes it current, as a user picks a line.
    extents = table.getAccessibleAt(1, 0).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    checks.equal("second line is on screen", extents.width > 0 and extents.height > 0, True)
    pyatspi.Registry.generateMouseEvent(extents.x + extents.width // 2,
                                        extents.y + extents.height // 2, pyatspi.MOUSE_B1C)
    wait_for("a current line", lambda: list(table.getSelectedRows()) == [1])
    current = table.getAccessibleAt(1, 0)
    checks.equal("current line", current.name, kept[1])
    checks.equal("current line's role", current.getRoleName(), "list item")
    checks.equal("current line is selected", current.getState().contains(pyatspi.STATE_SELECTED), True)
    checks.equal("current line is the row", table.isRowSelected(1), True)

    # The layer chooser: a named list whose rows say each layer and its faces, checked, and
    # buttons that say what they check.
    window.find("menu item", "Layers...").queryAction().doAction(0)
    layers = wait_for("the layer list", lambda: window.find("list", "Layers"))
    layer = wait_for("a layer", lambda: layers.queryTable().getAccessibleAt(0, 0))
    checks.equal("layer row", layer.name, "0 (2 faces)")
    checks.equal("layer row is checked", layer.getState().contains(pyatspi.STATE_CHECKED), True)
    for name in ("Check all layers", "Check no layer", "OK"):
        window.find("push button", name)
    window.find("push button", "Cancel").queryAction().doAction(0)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    if os.environ.get(INSIDE) != "1":
        return relaunch_inside_bus_and_display()
    try:
        import pyatspi
    except ImportError as error:
        skip(f"pyatspi cannot be imported ({error}); Debian's python3-pyatspi has it")
    bus = start_accessibility_bus()
    folder = tempfile.mkdtemp(prefix="tidex-screen-reader-")
    drawing = os.path.join(folder, "faces.dxf")
    output = os.path.join(folder, "faces-clean.dxf")
    with open(drawing, "w", encoding="ascii") as file:
        file.write(DRAWING)
    # Settings of its own: File out named, "# lines" holding 4, the rest as a first run has it.
    os.makedirs(os.path.join(folder, "config", "tidex"))
    with open(os.path.join(folder, "config", "tidex", "tx.ini"), "w", encoding="ascii") as file:
        file.write(f"0\n0\n4\n0\nEnd\n{output}\n")
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
               QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=os.path.join(folder, "config"))
    tidex = subprocess.Popen([sys.argv[1], drawing], env=env)
    checks = Checks()
    try:
        try:
            desktop = wait_for("the accessibility registry", lambda: pyatspi.Registry.getDesktop(0))
        except Exception as error:  # the bus could not start: nothing here to test against
            skip(f"the accessibility bus does not answer ({error})")

        def tidex_app():
            if tidex.poll() is not None:
                raise Ended(f"tidex ended before it was found, with exit status {tidex.returncode}")
            for app in desktop:
                if app is not None and app.name == "tidex" and app.childCount:
                    return app
            return None
        window = Window(pyatspi, wait_for("tidex on the accessibility bus", tidex_app))
        wait_for("the window's controls", lambda: window.find("push button", "Tidex it !"))
        run_checks(pyatspi, window, folder, checks)
    finally:
        tidex.terminate()
        tidex.wait(10)
        bus.terminate()
        bus.wait(10)
        shutil.rmtree(folder, ignore_errors=True)
    for failure in checks.failures:
        print(f"FAIL: {failure}")
    if checks.failures:
        return 1
    print("PASS: the window reads as it should")
    return 0


if __name__ == "__main__":
    sys.exit(main())

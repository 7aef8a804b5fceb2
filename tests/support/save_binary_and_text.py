# SPDX-License-Identifier: MIT
# Writes one drawing twice through ezdxf, as a binary and as a text DXF file: a second writer of
# both forms for the tests, which compare what Tidex reads from the two.
#
#   save_binary_and_text.py SOURCE BINARY TEXT
#
# SOURCE is a drawing to read, or new:VERSION (R12, R2000, R2018, ...) for a drawing made here
# that holds groups of every value type: faces, texts with commas, integers, extended data with a
# binary chunk, and for R2000 on a mesh and a light weight polyline. SOURCE controls:VERSION
# (R2000 on) is such a drawing with an MTEXT and a TOLERANCE whose texts hold line ends, tabs and
# carets: ezdxf drops control bytes from the texts it writes, so they are put in afterwards, as the
# bytes themselves into the binary file (a binary text ends at its NUL byte and nothing else counts
# bytes) and in the caret form of text writers ("^J", "^ ") into the text file.
import sys

import ezdxf

# Both files get the same dates and marks, so that only their form differs.
ezdxf.options.write_fixed_meta_data_for_testing = True

# Marks in the texts, and what each becomes in the binary and in the text file.
CONTROLS = {
    "<<LF>>": (b"\n", b"^J"),
    "<<CR>>": (b"\r", b"^M"),
    "<<TAB>>": (b"\t", b"^I"),
    "<<CARET>>": (b"^", b"^ "),
}

source, binary, text = sys.argv[1:4]
controls = source.startswith("controls:")
if controls:
    source = "new:" + source[len("controls:") :]
if source.startswith("new:"):
    doc = ezdxf.new(source[4:])
    doc.appids.new("TIDEX_TEST")
    doc.layers.add("Walls, north", color=3)
    msp = doc.modelspace()
    for i in range(60):
        x = i * 0.1
        face = msp.add_3dface(
            [(x, 0, 0), (x + 1e-7, 1, 0), (x, 1.5e16, -2.25), (-x, 1, 1e300)],
            dxfattribs={"layer": "Walls, north" if i % 2 else "0", "color": i % 256},
        )
        if i % 7 == 0:
            face.set_xdata(
                "TIDEX_TEST",
                [(1000, 'a, "quoted"'), (1040, x / 3), (1070, -i), (1071, 70000 + i), (1004, bytes(range(i, i + 40)))],
            )
    msp.add_text("Wing 3, bay C", dxfattribs={"height": 2.5, "rotation": 33.3})
    msp.add_line((0, 0, 0), (1 / 3, 2 / 3, -1))
    if doc.dxfversion > "AC1009":
        msp.add_lwpolyline([(0, 0), (1, 0, 0.5), (1, 1)], close=True)
        mesh = msp.add_mesh()
        with mesh.edit_data() as m:
            m.vertices = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0.5, 0.5, 1)]
            m.faces = [(0, 1, 2, 3), (0, 1, 4), (1, 2, 4)]
    if controls:
        msp.add_mtext(
            "this is a Mtext<<LF>>with multiple lines in it<<CR>><<LF>><<TAB>>x<<CARET>>2 \\S1<<CARET>>2;<<CARET>>",
        )
        msp.add_text("<<TAB>>indented, and a caret at the end<<CARET>>")
        msp.new_entity("TOLERANCE", {"content": "{\\Fgdt;d}%%v%%v<<LF>>%%v%%v%%v", "dimstyle": "Standard"})
else:
    doc = ezdxf.readfile(source)
doc.saveas(binary, fmt="bin")
doc.saveas(text)
if controls:
    for path, form in ((binary, 0), (text, 1)):
        with open(path, "rb") as f:
            data = f.read()
        for mark, forms in CONTROLS.items():
            assert mark.encode() in data, mark
            data = data.replace(mark.encode(), forms[form])
        with open(path, "wb") as f:
            f.write(data)

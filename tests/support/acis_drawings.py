# SPDX-License-Identifier: MIT
# Drawings of solid bodies written through ezdxf, for Super Clean's tests of bodies placed,
# curved and broken, each as an R2000 drawing (text data in the entity) and an R2018 one (binary
# data in ACDSDATA):
#
#   acis_drawings.py FOLDER
#
#   inserted.VER.dxf  the box of acis_bodies.py in block "BOX", placed by one INSERT turned by 90
#                     degrees and scaled by 2; inserted.VER.expect: "corner X Y Z" for each corner
#                     of ezdxf's own mesh of the box, moved by ezdxf's matrix of the INSERT
#   curved.VER.dxf    a box with one face on a cone in model space, another in block "CURVED"
#                     placed twice, a third in block "UNUSED" placed never, and a plain box
#   layered.VER.dxf   a box on layer "WALL" in model space and one in block "B" placed on "WALL"
#   bad.VER.dxf       a plain box, then a body of an unknown version, one cut short, one whose
#                     pointer runs past its end and, in R2018, one whose ACDSDATA record is missing
import os
import re
import sys

import ezdxf
from ezdxf.acis import api as acis

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from acis_bodies import box as make_box  # noqa: E402

folder = sys.argv[1]
box = make_box()
os.makedirs(folder, exist_ok=True)

sat = acis.export_sat([box])
sab = acis.export_sab([box])


# Each edit changes the first place only.
def edited_sat(old, new, cut=0):
    text = "\n".join(sat)
    assert old in text, old
    lines = text.replace(old, new, 1).split("\n")
    return lines[: len(lines) - cut] if cut else lines


def edited_sab(old, new):
    assert old in sab, old
    return sab.replace(old, new, 1)


def add_body(layout, doc, sat_lines, sab_bytes):
    solid = layout.add_3dsolid()
    if doc.dxfversion < "AC1027":
        solid.sat = sat_lines
    else:
        solid.sab = sab_bytes
    return solid


cone_sat = edited_sat("plane-surface", "cone-surface")
cone_sab = edited_sab(b"\x0e\x05plane\x0d\x07surface", b"\x0e\x04cone\x0d\x07surface")

for version, name in (("R2000", "r2000"), ("R2018", "r2018")):
    # Bodies on a layer of their own, one in model space, one placed from a block on layer 0.
    doc = ezdxf.new(version)
    doc.layers.add("WALL")
    add_body(doc.modelspace(), doc, sat, sab).dxf.layer = "WALL"
    add_body(doc.blocks.new("B"), doc, sat, sab)
    doc.modelspace().add_blockref("B", (10, 0, 0), dxfattribs={"layer": "WALL"})
    doc.saveas(os.path.join(folder, "layered.%s.dxf" % name))

    # A box placed through a turned and scaled INSERT.
    doc = ezdxf.new(version)
    block = doc.blocks.new("BOX")
    add_body(block, doc, sat, sab)
    insert = doc.modelspace().add_blockref("BOX", (5, 6, 7), dxfattribs={"rotation": 90, "xscale": 2, "yscale": 2, "zscale": 2})
    doc.saveas(os.path.join(folder, "inserted.%s.dxf" % name))
    matrix = insert.matrix44()
    with open(os.path.join(folder, "inserted.%s.expect" % name), "w", encoding="ascii") as f:
        for m in acis.mesh_from_body(box):
            for v in matrix.transform_vertices(m.vertices):
                f.write("corner %.17g %.17g %.17g\n" % (v.x, v.y, v.z))

    # Curved faces, in model space and in blocks placed twice and never.
    doc = ezdxf.new(version)
    msp = doc.modelspace()
    add_body(msp, doc, cone_sat, cone_sab)
    for block_name in ("CURVED", "UNUSED"):
        add_body(doc.blocks.new(block_name), doc, cone_sat, cone_sab)
    msp.add_blockref("CURVED", (0, 0, 0))
    msp.add_blockref("CURVED", (10, 0, 0))
    add_body(msp, doc, sat, sab)
    doc.saveas(os.path.join(folder, "curved.%s.dxf" % name))

    # Bodies whose data cannot be read, after a plain box.
    doc = ezdxf.new(version)
    msp = doc.modelspace()
    add_body(msp, doc, sat, sab)
    add_body(msp, doc, edited_sat("700 0 1 0", "400 0 1 0"), edited_sab(b"\x28\x55\x00\x00", b"\x9f\x86\x01\x00"))
    add_body(msp, doc, edited_sat("", "", cut=8), sab[: len(sab) // 2])
    add_body(msp, doc, edited_sat("body $-1 -1 $-1 $2 ", "body $-1 -1 $-1 $999 "),
             edited_sab(b"body\x0c\xff\xff\xff\xff\x04\xff\xff\xff\xff\x0c\xff\xff\xff\xff\x0c\x03\x00",
                        b"body\x0c\xff\xff\xff\xff\x04\xff\xff\xff\xff\x0c\xff\xff\xff\xff\x0c\xe7\x03"))
    missing = add_body(msp, doc, sat, sab) if version == "R2018" else None
    path = os.path.join(folder, "bad.%s.dxf" % name)
    doc.saveas(path)
    if missing is not None:
        # Its record names a handle no entity has.
        with open(path, "rb") as f:
            data = f.read()
        pattern = re.compile(rb"(320\r?\n)" + missing.dxf.handle.encode() + rb"(\r?\n)")
        data, n = pattern.subn(rb"\g<1>FFFFF\g<2>", data)
        assert n == 1
        with open(path, "wb") as f:
            f.write(data)

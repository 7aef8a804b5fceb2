# SPDX-License-Identifier: MIT
# Writes drawings full of 3DFACEs as ezdxf, the second writer, writes them, for Super Clean's tests
# of faces read in writers' own order:
#
#   ezdxf_plain_faces.py FOLDER
#
# gives FOLDER/R12.dxf ... FOLDER/R2018.dxf, and FOLDER/R2018-binary.dxf. Each has faces on several
# layers, with colours, linetypes, edge flags, extended data and in paper space, triangles, faces
# in a block placed by INSERTs before and after it, and values of every length.
import os
import random
import sys

import ezdxf

VERSIONS = ["R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"]


def value(rng):
    # Whole numbers, short and long fractions, and now and then one longer than 16 bytes.
    kind = rng.randrange(6)
    if kind == 0:
        return float(rng.randrange(-1000, 1000))
    if kind == 5:
        return rng.uniform(-1e12, 1e12)
    return round(rng.uniform(-1e5, 1e5), rng.randrange(1, 9))


def corners(rng, count):
    return [(value(rng), value(rng), value(rng)) for _ in range(count)]


def write(path, version, binary=False):
    rng = random.Random(version)
    doc = ezdxf.new(version)
    if version != "R12":
        doc.appids.new("TIDEX")
    for name in ("WALLS", "ROOF", "Ground"):
        doc.layers.add(name)
    msp = doc.modelspace()
    block = doc.blocks.new("PANEL", base_point=(1, 2, 3))
    for _ in range(5):
        block.add_3dface(corners(rng, 4))
    msp.add_blockref("PANEL", (5, 5, 0), dxfattribs={"rotation": 30})
    for i in range(400):
        attribs = {"layer": rng.choice(["0", "WALLS", "ROOF", "Ground"])}
        if i % 7 == 0:
            attribs["color"] = rng.randrange(1, 255)
        if i % 11 == 0:
            attribs["linetype"] = "CONTINUOUS"
        if i % 13 == 0:
            attribs["invisible"] = rng.randrange(1, 16)
        face = msp.add_3dface(corners(rng, 3 if i % 17 == 0 else 4), dxfattribs=attribs)
        if i % 19 == 0 and version != "R12":
            face.set_xdata("TIDEX", [(1000, "marked"), (1040, 2.5)])
        if i % 97 == 0:
            msp.add_line((0, 0, 0), (1, 1, 1))
    doc.layout().add_3dface(corners(rng, 4))
    msp.add_blockref("LATER", (0, 0, 0))
    later = doc.blocks.new("LATER")
    later.add_3dface(corners(rng, 4))
    for _ in range(50):
        msp.add_3dface(corners(rng, 4), dxfattribs={"layer": "ROOF"})
    doc.saveas(path, fmt="bin" if binary else "asc")


if __name__ == "__main__":
    folder = sys.argv[1]
    for version in VERSIONS:
        write(os.path.join(folder, version + ".dxf"), version)
    write(os.path.join(folder, "R2018-binary.dxf"), "R2018", binary=True)

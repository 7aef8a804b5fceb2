# SPDX-License-Identifier: MIT
# Writes a drawing of many solid boxes for the benchmark of Super Clean's bodies:
#
#   acis_boxes.py COUNT r2000|r2018 OUTPUT
#
# r2000 keeps each box's text data in its 3DSOLID; r2018 keeps only the handle there and the
# binary data in the ACDSDATA section at the end. ezdxf writes one box; the drawing repeats its
# groups COUNT times, each 3DSOLID with a handle of its own, so that a large drawing takes seconds.
import sys
import tempfile

import ezdxf
from ezdxf.acis import api as acis
from ezdxf.math import Vec3
from ezdxf.render import MeshBuilder

count, version, output = int(sys.argv[1]), sys.argv[2], sys.argv[3]

m = MeshBuilder()
m.vertices = [Vec3(v) for v in [(0, 0, 0), (2, 0, 0), (2, 1, 0), (0, 1, 0), (0, 0, 3), (2, 0, 3), (2, 1, 3), (0, 1, 3)]]
m.faces = [(3, 2, 1, 0), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)]
body = acis.body_from_mesh(m)

# The box's data as ezdxf writes it into a drawing: its group 1 and 3 pairs, or its 310 chunks.
doc = ezdxf.new("R2000" if version == "r2000" else "R2018")
acis.export_dxf(doc.modelspace().add_3dsolid(), [body])
with tempfile.NamedTemporaryFile(suffix=".dxf") as f:
    doc.saveas(f.name)
    lines = open(f.name, encoding="utf-8", newline="").read().replace("\r\n", "\n").split("\n")
pairs = list(zip(lines[0::2], lines[1::2]))
if version == "r2000":
    at = next(i for i, (c, v) in enumerate(pairs) if v == "3DSOLID")
    data = []
    for c, v in pairs[at + 1:]:
        if c.strip() == "0":
            break
        if c.strip() in ("1", "3"):
            data.append((c, v))
else:
    at = next(i for i, (c, v) in enumerate(pairs) if v == "ASM_Data" and pairs[i + 2][0].strip() == "94")
    data = [pairs[at + 2]]  # 94, the size
    for c, v in pairs[at + 3:]:
        if c.strip() != "310":
            break
        data.append((c, v))

# Written as it is made: the drawing can be larger than the memory at hand.
out = open(output, "w", encoding="ascii", newline="\r\n")
w = out.write
w("  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\n%s\n  0\nENDSEC\n" % ("AC1015" if version == "r2000" else "AC1032"))
w("  0\nSECTION\n  2\nENTITIES\n")
first = 0x100
for i in range(count):
    w("  0\n3DSOLID\n  5\n%X\n100\nAcDbEntity\n  8\n0\n100\nAcDbModelerGeometry\n" % (first + i))
    if version == "r2000":
        w(" 70\n1\n")
        for c, v in data:
            w("%s\n%s\n" % (c, v))
    else:
        w("290\n1\n  2\n{00000000-0000-0000-0000-000000000000}\n")
    w("100\nAcDb3dSolid\n350\n0\n")
w("  0\nENDSEC\n")
if version == "r2018":
    w("  0\nSECTION\n  2\nACDSDATA\n 70\n2\n 71\n2\n")
    for i in range(count):
        w("  0\nACDSRECORD\n 90\n1\n  2\nAcDbDs::ID\n280\n10\n320\n%X\n  2\nASM_Data\n280\n15\n" % (first + i))
        for c, v in data:
            w("%s\n%s\n" % (c, v))
    w("  0\nENDSEC\n")
w("  0\nEOF\n")
out.close()

# SPDX-License-Identifier: MIT
"""A second reader's view of a drawing's faces, for the tests of the faces-only cleaning.

    ezdxf_faces.py faces DRAWING      one line per face of model space: its four corners, x y z each
    ezdxf_faces.py write OUT VERSION [binary]
                                      a drawing with every kind of face source, written by ezdxf

The faces follow the same rules as the cleaning (3DFACEs, polyface and polygon meshes, MESH
entities, through INSERTs with their arrays and nesting), but are found with ezdxf's own reading,
block references and transforms.
"""

import math
import sys

import ezdxf
from ezdxf.math import Vec3


def fan(corners):
    if len(corners) == 3:
        return [corners + [corners[2]]]
    if len(corners) == 4:
        return [corners]
    return [[corners[0], corners[k], corners[k + 1], corners[k + 1]] for k in range(1, len(corners) - 1)]


def faces_of(entity, out):
    kind = entity.dxftype()
    if kind == "3DFACE":
        out.append([Vec3(entity.dxf.get(f"vtx{k}", entity.dxf.vtx2 if k == 3 else Vec3())) for k in range(4)])
    elif kind == "POLYLINE" and entity.is_poly_face_mesh:
        positions, records = [], []
        for v in entity.vertices:
            flags = v.dxf.flags
            (records if flags & 128 and not flags & 64 else positions).append(v)
        for r in records:
            named = [r.dxf.get(f"vtx{k}", 0) for k in range(4)]
            named = [abs(i) - 1 for i in named if i != 0]
            if len(named) >= 3:
                out.extend(fan([Vec3(positions[i].dxf.location) for i in named]))
    elif kind == "POLYLINE" and entity.is_polygon_mesh:
        m, n = entity.dxf.m_count, entity.dxf.n_count
        vertices = [Vec3(v.dxf.location) for v in entity.vertices]
        closed_m, closed_n = entity.is_m_closed, entity.is_n_closed
        if m >= 2 and n >= 2:
            for i in range(m if closed_m else m - 1):
                for j in range(n if closed_n else n - 1):
                    i1, j1 = (i + 1) % m, (j + 1) % n
                    out.append([vertices[i * n + j], vertices[i1 * n + j], vertices[i1 * n + j1], vertices[i * n + j1]])
    elif kind == "MESH":
        vertices = [Vec3(v) for v in entity.vertices]
        for face in entity.faces:
            if len(face) >= 3:
                out.extend(fan([vertices[i] for i in face]))
    elif kind == "INSERT":
        # Once per cell of the array, row by row (ezdxf itself skips cells that a zero spacing
        # puts on the same spot).
        cells = [entity]
        rows, columns = entity.dxf.row_count, entity.dxf.column_count
        if rows > 1 or columns > 1:
            cells = []
            for row in range(rows):
                for column in range(columns):
                    cell = entity.copy()
                    for name in ("row_count", "column_count", "row_spacing", "column_spacing"):
                        cell.dxf.discard(name)
                    offset = Vec3(column * entity.dxf.column_spacing, row * entity.dxf.row_spacing)
                    cell.dxf.insert = Vec3(entity.dxf.insert) + offset.rotate_deg(entity.dxf.rotation)
                    cells.append(cell)
        for cell in cells:
            for e in cell.virtual_entities():
                faces_of(e, out)


def print_faces(path):
    doc = ezdxf.readfile(path)
    faces = []
    for e in doc.modelspace():
        faces_of(e, faces)
    for face in faces:
        print(" ".join(repr(c) for p in face for c in (p.x, p.y, p.z)))


def write_sample(path, version, binary=False):
    doc = ezdxf.new(version)
    msp = doc.modelspace()

    leaf = doc.blocks.new("LEAF", base_point=(1, 2, 0))
    leaf.add_3dface([(1, 2, 0), (4, 2, 0), (4, 3, 1), (1, 3, 1)])
    pf = leaf.add_polyface()
    pf.append_faces([[(0, 0, 0), (1, 0, 0), (1, 1, 0.5)], [(0, 0, 0), (0, 1, 0), (1, 1, 0.5), (-1, 1, 2)]])
    mesh = leaf.add_mesh()
    with mesh.edit_data() as data:
        data.vertices = [(0, 0, 3), (2, 0, 3), (3, 1, 3), (1.5, 3, 3.25), (0, 1, 3)]
        data.faces = [(0, 1, 2, 3, 4), (0, 1, 2)]

    branch = doc.blocks.new("BRANCH", base_point=(0.5, 0, 0))
    branch.add_blockref("LEAF", (3, 1, 0), dxfattribs={"rotation": 30})
    branch.add_3dface([(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 1, 0)])

    msp.add_3dface([(0.1, 0.2, 0.3), (1.5, 0.25, 0.0), (1.75, 2.125, 1.0), (0, 2, 1)])
    msp.add_blockref("LEAF", (10, 20, 5),
                     dxfattribs={"xscale": 2, "yscale": 1.5, "zscale": 0.5, "rotation": 33.5,
                                 "extrusion": (0.3, -0.4, 0.8)})
    msp.add_blockref("BRANCH", (-7, 3, 2), dxfattribs={"rotation": 120, "xscale": 1.25, "yscale": 1.25,
                                                      "zscale": 1.25, "extrusion": (0, 0, -1)})
    grid = msp.add_blockref("LEAF", (100, 0, 0), dxfattribs={"rotation": 15})
    grid.grid(size=(2, 3), spacing=(7.5, 11))
    polymesh = msp.add_polymesh(size=(3, 4), dxfattribs={"flags": ezdxf.const.POLYLINE_3D_POLYMESH |
                                                         ezdxf.const.POLYLINE_MESH_CLOSED_N_DIRECTION})
    for i in range(3):
        for j in range(4):
            polymesh.set_mesh_vertex((i, j), (i * 2.0, math.cos(j), math.sin(j) + i / 3))
    doc.layout().add_3dface([(0, 0, 0), (9, 0, 0), (9, 9, 0), (0, 9, 0)])
    doc.blocks.new("UNUSED").add_3dface([(5, 5, 5), (6, 5, 5), (6, 6, 5), (5, 6, 5)])
    doc.saveas(path, fmt="bin" if binary else "asc")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "faces":
        print_faces(sys.argv[2])
    elif len(sys.argv) in (4, 5) and sys.argv[1] == "write":
        write_sample(sys.argv[2], sys.argv[3], sys.argv[4:] == ["binary"])
    else:
        sys.exit(__doc__)

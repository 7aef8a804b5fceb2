# SPDX-License-Identifier: MIT
"""A second reader's view of a drawing's faces, for the tests of the faces-only cleaning.

    ezdxf_faces.py faces DRAWING      one line per face of model space: its four corners, x y z each
    ezdxf_faces.py write OUT VERSION [binary]
                                      a drawing with every kind of face source, written by ezdxf
    ezdxf_faces.py write-flat OUT VERSION
                                      a drawing of SOLIDs, TRACEs and entities with a thickness

The faces follow the same rules as the cleaning (3DFACEs, polyface and polygon meshes, MESH
entities, through INSERTs with their arrays and nesting), but are found with ezdxf's own reading,
block references and transforms.

SOLID and TRACE give their area (corners 1, 2, 4, 3), and with a thickness a prism; LINE, ARC,
CIRCLE and 2D polylines without a width give the walls their thickness raises, arcs cut into
ceil(sweep / 10 degrees) equal segments from their start, a circle at 0, 10, ... 350 degrees with
a cap at each end fanned from its first point. ezdxf reads the entities and gives their object
coordinate systems; the faces of a thickness follow that rule, which ezdxf itself does not draw.
"""

import math
import sys

import ezdxf
from ezdxf.math import OCS, Vec3, arc_angle_span_deg, bulge_to_arc

STEP = 10  # degrees, the longest segment of an arc


def arc_points(center, radius, start, sweep):
    n = max(1, math.ceil(abs(sweep) / STEP))
    return [center + Vec3.from_deg_angle(start + sweep * k / n, radius) for k in range(n + 1)]


def walls(ocs, points, thickness, out):
    up = Vec3(0, 0, thickness)
    for p, q in zip(points, points[1:]):
        out.append([ocs.to_wcs(v) for v in (p, q, q + up, p + up)])


def caps(ocs, ring, thickness, out):
    for lift in (Vec3(), Vec3(0, 0, thickness)):
        for k in range(1, len(ring) - 1):
            out.append([ocs.to_wcs(v + lift) for v in (ring[0], ring[k], ring[k + 1], ring[k + 1])])


def polyline_walls(ocs, vertices, closed, thickness, out):
    """vertices: (x, y, z, bulge) in the object coordinate system."""
    pairs = list(zip(vertices, vertices[1:]))
    if closed and len(vertices) >= 2:
        pairs.append((vertices[-1], vertices[0]))
    for a, b in pairs:
        p, q, bulge = Vec3(a[0], a[1], a[2]), Vec3(b[0], b[1], b[2]), a[3]
        if bulge == 0 or p == q:
            walls(ocs, [p, q], thickness, out)
            continue
        center, _, _, radius = bulge_to_arc(p, q, bulge)
        center = Vec3(center.x, center.y, p.z)
        start = math.degrees(math.atan2(p.y - center.y, p.x - center.x))
        points = arc_points(center, radius, start, math.degrees(4 * math.atan(bulge)))
        walls(ocs, [p] + points[1:-1] + [q], thickness, out)


def flat_faces_of(entity, kind, out):
    dxf = entity.dxf
    ocs = OCS(dxf.get("extrusion", (0, 0, 1)))
    t = dxf.get("thickness", 0)
    if kind in ("SOLID", "TRACE"):
        c = [Vec3(dxf.get(f"vtx{k}", dxf.get("vtx2") if k == 3 else Vec3())) for k in range(4)]
        outline = [c[0], c[1], c[3], c[2]] if c[3] != c[2] else [c[0], c[1], c[2]]
        out.append([ocs.to_wcs(v) for v in (c[0], c[1], c[3], c[2])])
        if t != 0:
            up = Vec3(0, 0, t)
            out.append([ocs.to_wcs(v + up) for v in (c[0], c[1], c[3], c[2])])
            walls(ocs, outline + [outline[0]], t, out)
    elif t == 0:
        return
    elif kind == "LINE":
        up = Vec3(ocs.uz) * t
        s, e = Vec3(dxf.start), Vec3(dxf.end)
        out.append([s, e, e + up, s + up])
    elif kind == "ARC":
        sweep = arc_angle_span_deg(dxf.start_angle, dxf.end_angle)
        walls(ocs, arc_points(Vec3(dxf.center), dxf.radius, dxf.start_angle, sweep), t, out)
    elif kind == "CIRCLE":
        ring = [Vec3(dxf.center) + Vec3.from_deg_angle(k * STEP, dxf.radius) for k in range(36)]
        caps(ocs, ring, t, out)
        walls(ocs, ring + [ring[0]], t, out)
    elif kind == "LWPOLYLINE":
        points = entity.get_points("xyseb")
        if dxf.get("const_width", 0) != 0 or any(p[2] != 0 or p[3] != 0 for p in points):
            return
        z = dxf.get("elevation", 0)
        polyline_walls(ocs, [(p[0], p[1], z, p[4]) for p in points], entity.closed, t, out)
    elif kind == "POLYLINE":
        vertices = [v for v in entity.vertices if not v.dxf.flags & 16]
        widths = [dxf.get("default_start_width", 0), dxf.get("default_end_width", 0)]
        widths += [w for v in entity.vertices for w in (v.dxf.get("start_width", 0), v.dxf.get("end_width", 0))]
        if any(w != 0 for w in widths):
            return
        z = Vec3(dxf.get("elevation", (0, 0, 0))).z
        polyline_walls(ocs, [(v.dxf.location.x, v.dxf.location.y, z, v.dxf.get("bulge", 0)) for v in vertices],
                       entity.is_closed, t, out)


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
    elif kind in ("SOLID", "TRACE", "LINE", "ARC", "CIRCLE", "LWPOLYLINE") or (
            kind == "POLYLINE" and entity.is_2d_polyline):
        flat_faces_of(entity, kind, out)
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
        # The block's faces, found in its own coordinates, then placed: a circle's points lie at
        # the angles of the block's coordinate system, whatever the placement does to it.
        for cell in cells:
            m = cell.matrix44()
            for e in cell.block():
                placed = []
                faces_of(e, placed)
                out.extend([[m.transform(v) for v in face] for face in placed])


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


def write_flat_sample(path, version):
    doc = ezdxf.new(version)
    msp = doc.modelspace()
    tilted = {"extrusion": (0.3, -0.4, 0.8)}

    flat = doc.blocks.new("FLAT", base_point=(1, 2, 0))
    flat.add_solid([(0, 0), (2, 0), (0, 1), (2, 1.5)], dxfattribs={"thickness": 0.75, **tilted})
    flat.add_trace([(0, 0), (1, 0), (0.5, 2)], dxfattribs={"thickness": -1.25})
    flat.add_line((0, 0, 0), (3, 1, 2), dxfattribs={"thickness": 2.5, **tilted})
    flat.add_arc((1, 1, 0.5), 2, 30, 275, dxfattribs={"thickness": 1.5, "extrusion": (0, 0, -1)})
    flat.add_circle((-1, 2, 3), 0.5, dxfattribs={"thickness": 4, **tilted})
    flat.add_lwpolyline([(0, 0, 0, 0, 0.5), (2, 0, 0, 0, -1.5), (2, 2, 0, 0, 0), (0, 2, 0, 0, 0.25)],
                        format="xyseb", close=True, dxfattribs={"thickness": 3, "elevation": 1.5, **tilted})
    flat.add_polyline2d([(0, 0, 0, 0, 0.4), (4, 0, 0, 0, 0), (4, 3, 0, 0, 0)], format="xyseb",
                        dxfattribs={"thickness": -2, "elevation": (0, 0, 0.5), "extrusion": (0, 1, 0)})

    msp.add_solid([(0.1, 0.2), (1.5, 0.25), (1.75, 2.125)], dxfattribs={"extrusion": (0, 1, 0), "elevation": 2})
    msp.add_trace([(0, 0), (1, 0), (0, 1), (1, 1)], dxfattribs={"thickness": 2})
    msp.add_line((1, 1, 1), (2, 3, 4))  # no thickness: no face
    msp.add_arc((0, 0), 1, 350, 20, dxfattribs={"thickness": 0.5})
    msp.add_circle((5, 5), 1, dxfattribs={"thickness": -3})
    msp.add_lwpolyline([(0, 0), (5, 0)], dxfattribs={"thickness": 1, "const_width": 0.5})  # wide: none
    msp.add_blockref("FLAT", (10, 20, 5), dxfattribs={"xscale": 2, "yscale": 1.5, "zscale": 0.5, "rotation": 33.5,
                                                      "extrusion": (0.3, -0.4, 0.8)})
    msp.add_blockref("FLAT", (-7, 3, 2), dxfattribs={"rotation": 120})
    doc.saveas(path)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "faces":
        print_faces(sys.argv[2])
    elif len(sys.argv) in (4, 5) and sys.argv[1] == "write":
        write_sample(sys.argv[2], sys.argv[3], sys.argv[4:] == ["binary"])
    elif len(sys.argv) == 4 and sys.argv[1] == "write-flat":
        write_flat_sample(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)

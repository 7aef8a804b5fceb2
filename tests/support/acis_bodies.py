# SPDX-License-Identifier: MIT
# Writes solid bodies through ezdxf, the second reader and writer, for the body reader's tests:
# each as the text groups of a 3DSOLID in an R2000 drawing and as the binary record of one in an
# R2018 drawing, with what ezdxf itself reads from them.
#
#   acis_bodies.py FOLDER
#
# For each body NAME: NAME.groups (the 3DSOLID's group 1 and 3 lines as the R2000 file holds them,
# code and value on lines of their own), NAME.sab (the bytes ACDSDATA keeps for the R2018 one) and
# NAME.sat (the plain text ezdxf writes for the body), NAME.expect: "faces N" and "curved N", then per flat face "face AX AY AZ CORNERS", its area
# times its outward normal (the loops as ezdxf loads them, after the body's transform) and its
# number of corners, then "corner X Y Z" for each corner of ezdxf's own mesh of the body.
import os
import sys

import ezdxf
from ezdxf.acis import api as acis
from ezdxf.math import Vec3
from ezdxf.render import MeshBuilder



def mesh(vertices, faces, offset=(0, 0, 0)):
    m = MeshBuilder()
    m.vertices = [Vec3(v) + Vec3(offset) for v in vertices]
    m.faces = faces
    return m


def box():
    v = [(0, 0, 0), (2, 0, 0), (2, 1, 0), (0, 1, 0), (0, 0, 3), (2, 0, 3), (2, 1, 3), (0, 1, 3)]
    f = [(3, 2, 1, 0), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)]
    return acis.body_from_mesh(mesh(v, f, (10, -20, 5)))


def wedge():
    v = [(0, 0, 0), (4, 0, 0), (4, 2, 0), (0, 2, 0), (0, 0, 1.5), (0, 2, 1.5)]
    f = [(3, 2, 1, 0), (0, 1, 4), (3, 5, 2), (1, 2, 5, 4), (0, 4, 5, 3)]
    return acis.body_from_mesh(mesh(v, f, (-3, 1, 0.25)))


def l_extrusion():
    profile = [(0, 0), (3, 0), (3, 1), (1, 1), (1, 2.5), (0, 2.5)]
    n = len(profile)
    v = [(x, y, 0) for x, y in profile] + [(x, y, 2) for x, y in profile]
    f = [tuple(reversed(range(n))), tuple(range(n, 2 * n))]
    f += [(i, (i + 1) % n, n + (i + 1) % n, n + i) for i in range(n)]
    return acis.body_from_mesh(mesh(v, f, (1, 2, 3)))


def sat_from_loops(points, faces):
    """SAT text of a solid from faces given as loops of point indices (outer loop
    counterclockwise seen from outside, holes clockwise), for the faces with holes that
    ezdxf's mesh builder cannot make. ezdxf loads it and writes it again."""
    recs = []

    def add(text):
        recs.append(text)
        return len(recs) - 1

    body = add(None)
    lump = add(None)
    shell = add(None)
    point_rec = [add("point $-1 -1 $-1 %r %r %r #" % tuple(map(float, p))) for p in points]
    vertex_rec = {}
    edges = {}  # (a, b) sorted -> [edge record, first coedge, start]
    face_recs = []
    for loops in faces:
        face = add(None)
        face_recs.append(face)
        a, b, c = (Vec3(points[i]) for i in loops[0][:3])
        normal = (b - a).cross(c - b).normalize()
        u = (b - a).normalize()
        plane = add("plane-surface $-1 -1 $-1 %r %r %r %r %r %r %r %r %r forward_v I I I I #"
                    % (a.x, a.y, a.z, normal.x, normal.y, normal.z, u.x, u.y, u.z))
        loop_recs = []
        for loop in loops:
            lp = add(None)
            loop_recs.append(lp)
            coedges = [add(None) for _ in loop]
            for k, i in enumerate(loop):
                j = loop[(k + 1) % len(loop)]
                key = (min(i, j), max(i, j))
                for q in (i, j):
                    if q not in vertex_rec:
                        vertex_rec[q] = [add(None), None]
                if key not in edges:
                    pa, pb = Vec3(points[key[0]]), Vec3(points[key[1]])
                    d = (pb - pa).normalize()
                    curve = add("straight-curve $-1 -1 $-1 %r %r %r %r %r %r I I #" % (pa.x, pa.y, pa.z, d.x, d.y, d.z))
                    edge = add(None)
                    edges[key] = [edge, coedges[k], curve, None]
                    length = (pb - pa).magnitude
                    recs[edge] = ("edge $-1 -1 $-1 $%d 0 $%d %r $%d $%d forward @7 unknown #"
                                  % (vertex_rec[key[0]][0], vertex_rec[key[1]][0], length, coedges[k], curve))
                    for q in key:
                        if vertex_rec[q][1] is None:
                            vertex_rec[q][1] = edge
                else:
                    edges[key][3] = coedges[k]
                sense = "forward" if i == key[0] else "reversed"
                recs[coedges[k]] = (coedges[(k + 1) % len(loop)], coedges[k - 1], key, sense, lp)
            recs[lp] = [coedges[0], face]
        for k, lp in enumerate(loop_recs):
            nxt = loop_recs[k + 1] if k + 1 < len(loop_recs) else -1
            recs[lp] = "loop $-1 -1 $-1 $%d $%d $%d #" % (nxt, recs[lp][0], recs[lp][1])
        recs[face] = (loop_recs[0], plane)
    for k, face in enumerate(face_recs):
        nxt = face_recs[k + 1] if k + 1 < len(face_recs) else -1
        lp, plane = recs[face]
        recs[face] = "face $-1 -1 $-1 $%d $%d $%d $-1 $%d forward single #" % (nxt, lp, shell, plane)
    for key, (edge, first, curve, second) in edges.items():
        for me, partner in ((first, second), (second, first)):
            nxt, prv, _, sense, lp = recs[me]
            recs[me] = "coedge $-1 -1 $-1 $%d $%d $%d $%d %s $%d $-1 #" % (nxt, prv, partner, edge, sense, lp)
    for q, (rec, edge) in vertex_rec.items():
        recs[rec] = "vertex $-1 -1 $-1 $%d $%d #" % (edge, point_rec[q])
    recs[body] = "body $-1 -1 $-1 $%d $-1 $-1 #" % lump
    recs[lump] = "lump $-1 -1 $-1 $-1 $%d $%d #" % (shell, body)
    recs[shell] = "shell $-1 -1 $-1 $-1 $-1 $%d $-1 $%d #" % (face_recs[0], lump)
    header = ["700 0 1 0 ", "@5 tidex @12 ACIS 32.0 NT @24 Sat Jan  1 10:00:00 2022 ",
              "1 9.9999999999999995e-007 1e-010 "]
    return header + recs + ["End-of-ACIS-data "]


def plate_with_hole():
    outer = [(0, 0), (6, 0), (6, 4), (0, 4)]
    inner = [(2, 1), (4, 1), (4, 3), (2, 3)]
    pts = [(x, y, 0) for x, y in outer] + [(x, y, 0) for x, y in inner]
    pts += [(x, y, 1) for x, y in outer] + [(x, y, 1) for x, y in inner]
    faces = [
        [[3, 2, 1, 0], [4, 5, 6, 7]],  # bottom, seen from below
        [[8, 9, 10, 11], [15, 14, 13, 12]],  # top
    ]
    for i in range(4):
        j = (i + 1) % 4
        faces.append([[i, j, 8 + j, 8 + i]])  # outer sides
        faces.append([[4 + j, 4 + i, 12 + i, 12 + j]])  # the hole's sides
    return acis.load(sat_from_loops(pts, faces))[0]


def ezdxf_faces(body):
    """Per face: the area vector of its loops and its corner count, or None for a left-out face."""
    m = body.transform.matrix if not body.transform.is_none else None
    out = []
    for lump in body.lumps():
        for shell in lump.shells():
            for face in shell.faces():
                if face.surface.type != "plane-surface":
                    out.append(None)
                    continue
                area = Vec3()
                corners = 0
                curved = False
                for loop in face.loops():
                    pts = []
                    for ce in loop.coedges():
                        if ce.edge.curve.type != "straight-curve":
                            curved = True
                        v = ce.edge.end_vertex if ce.sense else ce.edge.start_vertex
                        pts.append(v.point.location)
                    if m is not None:
                        pts = list(m.transform_vertices(pts))
                    corners += len(pts)
                    for k in range(len(pts)):
                        area += pts[k].cross(pts[(k + 1) % len(pts)]) * 0.5
                out.append(None if curved else (area, corners))
    return out


def save(name, body):
    sat_doc = ezdxf.new("R2000")
    sat_solid = sat_doc.modelspace().add_3dsolid()
    acis.export_dxf(sat_solid, [body])
    sat_path = os.path.join(folder, name + ".r2000.dxf")
    sat_doc.saveas(sat_path)
    sab_doc = ezdxf.new("R2018")
    sab_solid = sab_doc.modelspace().add_3dsolid()
    acis.export_dxf(sab_solid, [body])
    sab_path = os.path.join(folder, name + ".r2018.dxf")
    sab_doc.saveas(sab_path)

    # The groups as the file holds them, read as plain lines, not through ezdxf.
    with open(sat_path, encoding="ascii") as f:
        lines = f.read().split("\n")
    start = next(i for i in range(0, len(lines) - 1, 1) if lines[i].strip() == "0" and lines[i + 1] == "3DSOLID")
    groups = []
    i = start + 2
    while not (lines[i].strip() == "0"):
        if lines[i].strip() in ("1", "3"):
            groups.append((lines[i].strip(), lines[i + 1]))
        i += 2
    with open(os.path.join(folder, name + ".groups"), "w", encoding="ascii") as f:
        for code, value in groups:
            f.write(code + "\n" + value + "\n")
    reread = ezdxf.readfile(sab_path)
    solid = reread.modelspace().query("3DSOLID")[0]
    sab = reread.acdsdata.get_acis_data(solid.dxf.handle)
    with open(os.path.join(folder, name + ".sab"), "wb") as f:
        f.write(sab)
    with open(os.path.join(folder, name + ".sat"), "w", encoding="ascii") as f:
        f.write("\n".join(acis.export_sat([body])) + "\n")

    # What ezdxf reads back from each form must agree before it can be the reference.
    sat_body = acis.load_dxf(ezdxf.readfile(sat_path).modelspace().query("3DSOLID")[0])[0]
    sab_body = acis.load(sab)[0]
    faces = ezdxf_faces(sat_body)
    assert [f and (f[1], round(f[0].x, 9)) for f in faces] == [
        f and (f[1], round(f[0].x, 9)) for f in ezdxf_faces(sab_body)
    ], name
    with open(os.path.join(folder, name + ".expect"), "w", encoding="ascii") as f:
        f.write("faces %d\n" % sum(1 for x in faces if x))
        f.write("curved %d\n" % sum(1 for x in faces if not x))
        for x in faces:
            if x:
                f.write("face %.17g %.17g %.17g %d\n" % (x[0].x, x[0].y, x[0].z, x[1]))
        for m in acis.mesh_from_body(sat_body):
            for v in m.vertices:
                f.write("corner %.17g %.17g %.17g\n" % (v.x, v.y, v.z))


# The bodies are also made by acis_drawings.py, which imports them.
if __name__ == "__main__":
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, make in (("box", box), ("wedge", wedge), ("l_extrusion", l_extrusion), ("plate_with_hole", plate_with_hole)):
        save(name, make())

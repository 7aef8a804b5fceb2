// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <span>
#include <vector>

#include "cleaning/passes/geometry.h"

namespace tidex {

// The faces of flat entities given a body: SOLID and TRACE, and the walls that a thickness (group
// 39) raises along an entity's extrusion direction. Points in, faces out, in world coordinates
// (or those of the block that holds the entity); the pass only reads the groups and writes the
// corners. Every point given in an object coordinate system is taken to the world through the
// arbitrary-axis rule of the extrusion, and the thickness t moves a point by t along the extrusion
// direction (negative t the other way).

// One face: its four corners, a triangle repeating its third.
using FacePoints = std::array<Vec3, 4>;

// Arcs are drawn as straight segments of at most this many degrees, all of one size.
inline constexpr double kArcStepDegrees = 10;

// SOLID and TRACE: corners 1 to 4 (a triangle gives its third twice) outline the area in the order
// 1, 2, 4, 3. Without thickness that is the one face; with it a prism: the bottom, the top and one
// quad per side of the outline (three for a triangle).
void solidFaces(const std::array<Vec3, 4>& corners, Vec3 extrusion, double thickness,
                std::vector<FacePoints>& out);

// LINE (world points) with a thickness: start, end, end + t n, start + t n.
void lineFaces(Vec3 start, Vec3 end, Vec3 extrusion, double thickness, std::vector<FacePoints>& out);

// ARC with a thickness: one wall quad per segment. The sweep runs counterclockwise from the start
// angle to the end angle (equal angles sweep nothing, whole turns apart a full turn) and is cut
// into ceil(sweep / kArcStepDegrees) equal segments, at least one, from the start point.
void arcFaces(Vec3 center, double radius, double startDegrees, double endDegrees, Vec3 extrusion,
              double thickness, std::vector<FacePoints>& out);

// CIRCLE with a thickness: a closed body. Its points lie at 0, 10, ..., 350 degrees of the object
// coordinate system; the bottom cap, the top cap (each a polygon fanned into triangles from its
// point at 0 degrees) and then the 36 side quads.
void circleFaces(Vec3 center, double radius, Vec3 extrusion, double thickness, std::vector<FacePoints>& out);

// A vertex of a 2D polyline: x and y in the object coordinate system, and the bulge of the segment
// that starts there (the tangent of a quarter of its arc's angle, positive counterclockwise).
struct PolylineVertex {
    double x = 0;
    double y = 0;
    double bulge = 0;
};

// A 2D POLYLINE or LWPOLYLINE with a thickness: one wall quad per straight segment, the closing
// one too when closed; a segment with a bulge is an arc cut as arcFaces() cuts one, from its
// first vertex to the next.
void polylineFaces(std::span<const PolylineVertex> vertices, double elevation, bool closed, Vec3 extrusion,
                   double thickness, std::vector<FacePoints>& out);

}  // namespace tidex

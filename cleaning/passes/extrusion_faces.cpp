// SPDX-License-Identifier: MIT
#include "cleaning/passes/extrusion_faces.h"

#include <cmath>
#include <numbers>

namespace tidex {
namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// Points of an object coordinate system, raised by the thickness and taken to the world.
class Walls {
  public:
    Walls(Vec3 extrusion, double thickness, std::vector<FacePoints>& out)
        : toWorld_(Transform::objectToWorld(extrusion)), lift_{0, 0, thickness}, out_(out) {}

    // The quad that the segment from p to q raises.
    void wall(Vec3 p, Vec3 q) { out_.push_back({world(p), world(q), world(q + lift_), world(p + lift_)}); }
    // A face of the outline, at the bottom (raised false) or the top.
    void face(Vec3 a, Vec3 b, Vec3 c, Vec3 d, bool raised) {
        const Vec3 by = raised ? lift_ : Vec3{};
        out_.push_back({world(a + by), world(b + by), world(c + by), world(d + by)});
    }
    // A closed polygon as a face of each of its ends, fanned from its first point.
    void caps(std::span<const Vec3> ring) {
        for (bool raised : {false, true})
            for (std::size_t k = 1; k + 1 < ring.size(); ++k)
                face(ring[0], ring[k], ring[k + 1], ring[k + 1], raised);
    }

  private:
    Vec3 world(Vec3 p) const { return toWorld_.apply(p); }

    Transform toWorld_;
    Vec3 lift_;
    std::vector<FacePoints>& out_;
};

Vec3 onCircle(Vec3 center, double radius, double degrees) {
    const CosSin a = cosSinDegrees(degrees);
    return {center.x + radius * a.cos, center.y + radius * a.sin, center.z};
}

// Segments of an arc: ceil(sweep / step), at least one.
int segmentsOf(double sweepDegrees) {
    const double n = std::ceil(std::fabs(sweepDegrees) / kArcStepDegrees);
    return n < 1 ? 1 : static_cast<int>(n);
}

}  // namespace

void solidFaces(const std::array<Vec3, 4>& corners, Vec3 extrusion, double thickness,
                std::vector<FacePoints>& out) {
    Walls walls(extrusion, thickness, out);
    const Vec3& c1 = corners[0];
    const Vec3& c2 = corners[1];
    const Vec3& c3 = corners[2];
    const Vec3& c4 = corners[3];
    walls.face(c1, c2, c4, c3, false);
    if (thickness == 0) return;
    walls.face(c1, c2, c4, c3, true);
    const bool triangle = c3 == c4;
    walls.wall(c1, c2);
    if (!triangle) walls.wall(c2, c4);
    walls.wall(triangle ? c2 : c4, c3);
    walls.wall(c3, c1);
}

void lineFaces(Vec3 start, Vec3 end, Vec3 extrusion, double thickness, std::vector<FacePoints>& out) {
    const Vec3 up = thickness * Transform::objectToWorld(extrusion).axis(2);
    out.push_back({start, end, end + up, start + up});
}

void arcFaces(Vec3 center, double radius, double startDegrees, double endDegrees, Vec3 extrusion,
              double thickness, std::vector<FacePoints>& out) {
    double sweep = 0;
    if (endDegrees != startDegrees) {
        sweep = std::fmod(endDegrees - startDegrees, 360.0);
        if (sweep <= 0) sweep += 360.0;
    }
    const int n = segmentsOf(sweep);
    Walls walls(extrusion, thickness, out);
    Vec3 from = onCircle(center, radius, startDegrees);
    for (int k = 1; k <= n; ++k) {
        const Vec3 to = onCircle(center, radius, startDegrees + sweep * k / n);
        walls.wall(from, to);
        from = to;
    }
}

void circleFaces(Vec3 center, double radius, Vec3 extrusion, double thickness, std::vector<FacePoints>& out) {
    constexpr int kPoints = 36;
    static_assert(kPoints * kArcStepDegrees == 360);
    std::array<Vec3, kPoints> ring;
    for (int k = 0; k < kPoints; ++k) ring[k] = onCircle(center, radius, k * kArcStepDegrees);
    Walls walls(extrusion, thickness, out);
    walls.caps(ring);
    for (int k = 0; k < kPoints; ++k) walls.wall(ring[k], ring[(k + 1) % kPoints]);
}

void polylineFaces(std::span<const PolylineVertex> vertices, double elevation, bool closed, Vec3 extrusion,
                   double thickness, std::vector<FacePoints>& out) {
    Walls walls(extrusion, thickness, out);
    const std::size_t count = vertices.size();
    const std::size_t segments = count < 2 ? 0 : closed ? count : count - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const PolylineVertex& a = vertices[i];
        const PolylineVertex& b = vertices[(i + 1) % count];
        const Vec3 p{a.x, a.y, elevation};
        const Vec3 q{b.x, b.y, elevation};
        const Vec3 chord = q - p;
        if (a.bulge == 0 || chord == Vec3{}) {
            walls.wall(p, q);
            continue;
        }
        // The arc's centre lies off the chord's middle, to the left for a counterclockwise arc, by
        // half the chord times (1 - b^2) / (2 b); its angle is 4 atan(b).
        const double offset = 0.5 * (1 - a.bulge * a.bulge) / (2 * a.bulge);
        const Vec3 center = 0.5 * (p + q) + offset * Vec3{-chord.y, chord.x, 0};
        const double radius = std::hypot(p.x - center.x, p.y - center.y);
        const double startDegrees = std::atan2(p.y - center.y, p.x - center.x) * kDegreesPerRadian;
        const double sweep = 4 * std::atan(a.bulge) * kDegreesPerRadian;
        const int n = segmentsOf(sweep);
        // The ends are the vertices themselves, so that the walls of neighbouring segments meet.
        Vec3 from = p;
        for (int k = 1; k <= n; ++k) {
            const Vec3 to = k == n ? q : onCircle(center, radius, startDegrees + sweep * k / n);
            walls.wall(from, to);
            from = to;
        }
    }
}

}  // namespace tidex

// SPDX-License-Identifier: MIT
#include "cleaning/passes/geometry.h"

#include <cmath>
#include <numbers>

namespace tidex {

Vec3 normalized(Vec3 v) {
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0) return v;
    return {v.x / length, v.y / length, v.z / length};
}

CosSin cosSinDegrees(double degrees) {
    if (!std::isfinite(degrees)) return {std::nan(""), std::nan("")};
    // fmod is exact, and so is taking a multiple of 90 from an angle near it.
    double turn = std::fmod(degrees, 360.0);
    const double quarter = std::nearbyint(turn / 90.0);
    const double rest = turn - 90.0 * quarter;
    const double radians = rest * (std::numbers::pi / 180.0);
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    // 0.0 - x rather than -x, so that an exact zero stays +0 and is never written as "-0.0".
    switch ((static_cast<int>(quarter) % 4 + 4) % 4) {
        case 1:
            return {0.0 - s, c};
        case 2:
            return {0.0 - c, 0.0 - s};
        case 3:
            return {s, 0.0 - c};
        default:
            return {c, s};
    }
}

Transform Transform::translation(Vec3 by) {
    Transform t;
    t.m_[0][3] = by.x;
    t.m_[1][3] = by.y;
    t.m_[2][3] = by.z;
    return t;
}

Transform Transform::scaling(Vec3 factors) {
    Transform t;
    t.m_[0][0] = factors.x;
    t.m_[1][1] = factors.y;
    t.m_[2][2] = factors.z;
    return t;
}

Transform Transform::rotationZ(double degrees) {
    const CosSin a = cosSinDegrees(degrees);
    Transform t;
    t.m_[0][0] = a.cos;
    t.m_[0][1] = 0.0 - a.sin;
    t.m_[1][0] = a.sin;
    t.m_[1][1] = a.cos;
    return t;
}

Transform Transform::objectToWorld(Vec3 extrusion) {
    const Vec3 az = normalized(extrusion);
    // The usual extrusion needs no arithmetic, and none that could round.
    if (az == Vec3{0, 0, 0} || az == Vec3{0, 0, 1}) return {};
    constexpr double kNearZ = 1.0 / 64.0;
    const Vec3 worldAxis =
        (std::fabs(az.x) < kNearZ && std::fabs(az.y) < kNearZ) ? Vec3{0, 1, 0} : Vec3{0, 0, 1};
    const Vec3 ax = normalized(cross(worldAxis, az));
    const Vec3 ay = normalized(cross(az, ax));
    Transform t;
    const Vec3 axes[3] = {ax, ay, az};
    for (int c = 0; c < 3; ++c) {
        t.m_[0][c] = axes[c].x;
        t.m_[1][c] = axes[c].y;
        t.m_[2][c] = axes[c].z;
    }
    return t;
}

bool Transform::isIdentity() const {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if (m_[r][c] != (r == c ? 1.0 : 0.0)) return false;
    return true;
}

Transform operator*(const Transform& second, const Transform& first) {
    Transform t;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = c == 3 ? second.m_[r][3] : 0.0;
            for (int k = 0; k < 3; ++k) sum += second.m_[r][k] * first.m_[k][c];
            t.m_[r][c] = sum;
        }
    }
    return t;
}

}  // namespace tidex

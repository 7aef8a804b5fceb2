// SPDX-License-Identifier: MIT
#pragma once

namespace tidex {

// A point or a direction in space.
struct Vec3 {
    double x = 0;
    double y = 0;
    double z = 0;
};

constexpr Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
constexpr Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
constexpr Vec3 operator*(double s, Vec3 v) {
    return {s * v.x, s * v.y, s * v.z};
}
constexpr bool operator==(Vec3 a, Vec3 b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
constexpr Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// v scaled to length 1; the zero vector stays as it is.
Vec3 normalized(Vec3 v);

// The cosine and the sine of an angle in degrees. The angle is brought into [-45, 45] around the
// nearest multiple of 90 first, exactly, so multiples of 90 give exactly 0 and +-1 (a block
// inserted at 90 degrees lands on exact values) and angles that differ by whole turns give the
// same results.
struct CosSin {
    double cos;
    double sin;
};
CosSin cosSinDegrees(double degrees);

// An affine transform of points: the upper three rows of a 4x4 matrix, p' = M p + t.
class Transform {
  public:
    // The identity.
    Transform() = default;

    static Transform translation(Vec3 by);
    static Transform scaling(Vec3 factors);
    // About the z axis, counterclockwise seen from +z.
    static Transform rotationZ(double degrees);
    // From an object coordinate system to the world, the system given by its extrusion direction
    // (its z axis) through the arbitrary-axis rule of the drawing format: the x axis is the cross
    // product of the world's y axis (when the extrusion is within 1/64 of the world's z axis) or
    // z axis (otherwise) with the extrusion. A zero extrusion counts as the world's z axis.
    static Transform objectToWorld(Vec3 extrusion);

    // The transform that applies `second` after `first`: (second * first)(p) = second(first(p)).
    friend Transform operator*(const Transform& second, const Transform& first);

    Vec3 apply(Vec3 p) const {
        return {m_[0][0] * p.x + m_[0][1] * p.y + m_[0][2] * p.z + m_[0][3],
                m_[1][0] * p.x + m_[1][1] * p.y + m_[1][2] * p.z + m_[1][3],
                m_[2][0] * p.x + m_[2][1] * p.y + m_[2][2] * p.z + m_[2][3]};
    }
    // The direction a unit vector along the axis (0 x, 1 y, 2 z) becomes, without the translation.
    Vec3 axis(int column) const { return {m_[0][column], m_[1][column], m_[2][column]}; }
    Vec3 offset() const { return {m_[0][3], m_[1][3], m_[2][3]}; }
    // Exactly the identity: points come out as they went in, to the last bit.
    bool isIdentity() const;

  private:
    double m_[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};

}  // namespace tidex

// SPDX-License-Identifier: MIT
#include "cleaning/passes/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tidex {
namespace {

void expectNear(Vec3 got, Vec3 want) {
    EXPECT_NEAR(got.x, want.x, 1e-12);
    EXPECT_NEAR(got.y, want.y, 1e-12);
    EXPECT_NEAR(got.z, want.z, 1e-12);
}

// Multiples of 90 degrees give exact values, whole turns the same as none, and no -0.
TEST(Geometry, CosSinOfQuarterTurnsAreExact) {
    struct Case {
        double degrees, cos, sin;
    } cases[] = {{0, 1, 0},   {90, 0, 1},   {180, -1, 0}, {270, 0, -1}, {-90, 0, -1},
                 {450, 0, 1}, {-720, 1, 0}, {360, 1, 0},  {-180, -1, 0}};
    for (const Case& c : cases) {
        const CosSin a = cosSinDegrees(c.degrees);
        EXPECT_EQ(a.cos, c.cos) << c.degrees;
        EXPECT_EQ(a.sin, c.sin) << c.degrees;
        EXPECT_FALSE(std::signbit(a.cos) && a.cos == 0) << c.degrees;
        EXPECT_FALSE(std::signbit(a.sin) && a.sin == 0) << c.degrees;
    }
    const CosSin thirty = cosSinDegrees(30);
    EXPECT_NEAR(thirty.cos, std::sqrt(3.0) / 2, 1e-15);
    EXPECT_NEAR(thirty.sin, 0.5, 1e-15);
    const CosSin turned = cosSinDegrees(30 + 3 * 360);
    EXPECT_EQ(turned.cos, thirty.cos);
    EXPECT_EQ(turned.sin, thirty.sin);
    const CosSin past = cosSinDegrees(135);
    EXPECT_NEAR(past.cos, -std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(past.sin, std::sqrt(0.5), 1e-15);
}

TEST(Geometry, TransformsComposeRightToLeft) {
    const Transform move = Transform::translation({10, 20, 30});
    const Transform scale = Transform::scaling({2, 3, 4});
    const Transform turn = Transform::rotationZ(90);
    EXPECT_EQ(turn.apply({1, 2, 3}), (Vec3{-2, 1, 3}));
    // Scaled first, then moved; and the other way round.
    EXPECT_EQ((move * scale).apply({1, 1, 1}), (Vec3{12, 23, 34}));
    EXPECT_EQ((scale * move).apply({1, 1, 1}), (Vec3{22, 63, 124}));
    EXPECT_EQ((move * turn * scale).apply({1, 1, 1}), (Vec3{7, 22, 34}));
    EXPECT_TRUE(Transform().isIdentity());
    EXPECT_TRUE((Transform::translation({1, 2, 3}) * Transform::translation({-1, -2, -3})).isIdentity());
    EXPECT_TRUE(Transform::rotationZ(360).isIdentity());
    EXPECT_FALSE(Transform::rotationZ(1e-9).isIdentity());
    EXPECT_FALSE(Transform::scaling({1, 1, -1}).isIdentity());
}

// The arbitrary-axis rule, worked by hand: the x axis is world y (or z) cross the extrusion.
TEST(Geometry, ObjectToWorldFollowsTheArbitraryAxisRule) {
    struct Case {
        Vec3 extrusion;
        Vec3 point, world;
    } cases[] = {
        {{0, 0, 1}, {1, 2, 3}, {1, 2, 3}},
        {{0, 0, 0}, {1, 2, 3}, {1, 2, 3}},
        // x axis (0,1,0) x (0,0,-1) = (-1,0,0), y axis (0,1,0): (x, y, z) is (-x, y, -z).
        {{0, 0, -1}, {1, 2, 3}, {-1, 2, -3}},
        {{0, 0, -5}, {1, 2, 3}, {-1, 2, -3}},
        // Far from z: x axis (0,0,1) x (1,0,0) = (0,1,0), y axis (1,0,0) x (0,1,0) = (0,0,1).
        {{1, 0, 0}, {1, 2, 3}, {3, 1, 2}},
        // x axis (0,0,1) x (0,1,0) = (-1,0,0), y axis (0,1,0) x (-1,0,0) = (0,0,1).
        {{0, 1, 0}, {1, 2, 3}, {-1, 3, 2}},
    };
    for (const Case& c : cases) expectNear(Transform::objectToWorld(c.extrusion).apply(c.point), c.world);

    // Within 1/64 of z the world's y axis is used: x = (0,1,0) x N, so it has no y part.
    const Vec3 n = normalized({0.01, 0, 1});
    const Transform near = Transform::objectToWorld({0.01, 0, 1});
    const Vec3 ax = near.axis(0);
    expectNear(ax, normalized({n.z, 0, -n.x}));
    expectNear(near.axis(2), n);
    // Just outside it the world's z axis is used: x = (0,0,1) x N, in the xy plane.
    const Vec3 far = Transform::objectToWorld({0.02, 0, 1}).axis(0);
    EXPECT_NEAR(far.z, 0, 1e-15);
    expectNear(far, {0, 1, 0});
}

}  // namespace
}  // namespace tidex

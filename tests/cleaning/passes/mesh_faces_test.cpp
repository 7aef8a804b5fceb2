// SPDX-License-Identifier: MIT
#include "cleaning/passes/mesh_faces.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tidex {
namespace {

using Faces = std::vector<FaceCorners>;

TEST(MeshFaces, PolyfaceRecordsNameThreeOrFourVertices) {
    struct Case {
        std::array<std::int64_t, 4> record;
        int named;
        FaceCorners corners;
    } cases[] = {
        {{1, 2, 3, 4}, 4, {0, 1, 2, 3}},
        {{1, -2, 3, 0}, 3, {0, 1, 2, 2}},     // a hidden edge, a triangle
        {{-4, -3, -2, -1}, 4, {3, 2, 1, 0}},  // every edge hidden: still a face
        {{1, 2, 0, 0}, 2, {}},                // no face
        {{0, 0, 0, 0}, 0, {}},
    };
    for (const Case& c : cases) {
        FaceCorners corners{};
        std::int64_t bad = 0;
        EXPECT_EQ(polyfaceCorners(c.record, 4, corners, bad), c.named);
        if (c.named >= 3) {
            EXPECT_EQ(corners, c.corners);
        }
    }
    for (std::int64_t index : {std::int64_t{5}, std::int64_t{-5}, std::numeric_limits<std::int64_t>::min()}) {
        FaceCorners corners{};
        std::int64_t bad = 0;
        EXPECT_EQ(polyfaceCorners({1, 2, index, 0}, 4, corners, bad), -1);
        EXPECT_EQ(bad, index);
    }
}

Faces cells(std::uint32_t m, std::uint32_t n, bool closedM, bool closedN) {
    Faces faces;
    forEachPolygonMeshCell(m, n, closedM, closedN, [&](const FaceCorners& f) { faces.push_back(f); });
    return faces;
}

// Vertices of a 2 x 3 mesh are numbered row by row: row 0 is 0 1 2, row 1 is 3 4 5.
TEST(MeshFaces, PolygonMeshCellsWrapWhereClosed) {
    EXPECT_EQ(cells(2, 3, false, false), (Faces{{0, 3, 4, 1}, {1, 4, 5, 2}}));
    EXPECT_EQ(cells(2, 3, false, true), (Faces{{0, 3, 4, 1}, {1, 4, 5, 2}, {2, 5, 3, 0}}));
    EXPECT_EQ(cells(2, 3, true, false), (Faces{{0, 3, 4, 1}, {1, 4, 5, 2}, {3, 0, 1, 4}, {4, 1, 2, 5}}));
    EXPECT_EQ(cells(1, 3, true, true), Faces{});
    EXPECT_EQ(cells(3, 0, false, false), Faces{});
}

TEST(MeshFaces, MeshFaceListIsFannedAndCheckedFirst) {
    Faces faces;
    auto add = [&](const FaceCorners& f) { faces.push_back(f); };
    const std::vector<std::int64_t> list = {3, 0, 1, 2, 4, 0, 1, 2, 3, 2, 0, 1, 0, 5, 4, 3, 2, 1, 0};
    EXPECT_EQ(forEachMeshFace(list, 5, add).kind, MeshFaceListError::Kind::None);
    EXPECT_EQ(faces, (Faces{{0, 1, 2, 2}, {0, 1, 2, 3}, {4, 3, 2, 2}, {4, 2, 1, 1}, {4, 1, 0, 0}}));

    struct Bad {
        std::vector<std::int64_t> list;
        MeshFaceListError::Kind kind;
        std::size_t position;
        std::int64_t value;
    } bad[] = {
        {{3, 0, 1, 2, 3, 0, 1, 5}, MeshFaceListError::Kind::IndexOutOfRange, 7, 5},
        {{3, 0, -1, 2}, MeshFaceListError::Kind::IndexOutOfRange, 2, -1},
        {{4, 0, 1, 2}, MeshFaceListError::Kind::CutShort, 0, 4},
        {{3, 0, 1, 2, -2}, MeshFaceListError::Kind::NegativeCount, 4, -2},
    };
    for (const Bad& b : bad) {
        faces.clear();
        const MeshFaceListError e = forEachMeshFace(b.list, 5, add);
        EXPECT_EQ(e.kind, b.kind);
        EXPECT_EQ(e.position, b.position);
        EXPECT_EQ(e.value, b.value);
        EXPECT_TRUE(faces.empty()) << "a bad list gives no face at all";
    }
}

}  // namespace
}  // namespace tidex

// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace tidex {

// Which vertices of a mesh make up its faces, by the rules of the three kinds of mesh a drawing
// holds. Only indices here: the pass looks the vertices up and writes the corners.

// The four corners of a face as 0-based vertex indices; a triangle repeats its third corner.
using FaceCorners = std::array<std::uint32_t, 4>;

// A polyface mesh's face record names up to four vertices (its 71 to 74 values, 1-based, 0 for
// none); a negative index only hides the edge that starts there. Gives the number of vertices the
// record names, and their corners when that is three or four. Fewer than three make no face.
// An index beyond vertexCount makes the answer -1, with badIndex set to that index; so does
// kUnreadableIndex, which stands for a value that is no whole number.
inline constexpr std::int64_t kUnreadableIndex = std::numeric_limits<std::int64_t>::min();
int polyfaceCorners(const std::array<std::int64_t, 4>& record, std::uint32_t vertexCount,
                    FaceCorners& corners, std::int64_t& badIndex);

// The cells of a polygon mesh of m x n vertices, stored row by row (vertex (i, j) at i * n + j):
// each cell (i, j) is the quad (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1), with i outer and j
// inner, wrapping to row or column 0 where the mesh is closed in that direction. A direction of
// fewer than two vertices has no cells.
template <class OnFace>
void forEachPolygonMeshCell(std::uint32_t m, std::uint32_t n, bool closedM, bool closedN, OnFace&& onFace) {
    if (m < 2 || n < 2) return;
    const std::uint32_t rows = closedM ? m : m - 1;
    const std::uint32_t columns = closedN ? n : n - 1;
    for (std::uint32_t i = 0; i < rows; ++i) {
        const std::uint32_t i1 = i + 1 == m ? 0 : i + 1;
        for (std::uint32_t j = 0; j < columns; ++j) {
            const std::uint32_t j1 = j + 1 == n ? 0 : j + 1;
            onFace(FaceCorners{i * n + j, i1 * n + j, i1 * n + j1, i * n + j1});
        }
    }
}

// What is wrong with a MESH face list, if anything.
struct MeshFaceListError {
    enum class Kind { None, IndexOutOfRange, CutShort, NegativeCount } kind = Kind::None;
    std::size_t position = 0;  // where in the list
    std::int64_t value = 0;    // the index or count found there
};

// A MESH face list: for each face its number of vertices, then their 0-based indices. A triangle
// repeats its third corner, a quad stays, a larger polygon is fanned into triangles from its
// first vertex; a face of fewer than three vertices is no face. Checks every index against
// vertexCount before any face is given, so that a bad list yields no faces at all.
template <class OnFace>
MeshFaceListError forEachMeshFace(std::span<const std::int64_t> list, std::size_t vertexCount,
                                  OnFace&& onFace);

MeshFaceListError checkMeshFaceList(std::span<const std::int64_t> list, std::size_t vertexCount);

template <class OnFace>
MeshFaceListError forEachMeshFace(std::span<const std::int64_t> list, std::size_t vertexCount,
                                  OnFace&& onFace) {
    MeshFaceListError error = checkMeshFaceList(list, vertexCount);
    if (error.kind != MeshFaceListError::Kind::None) return error;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t count = static_cast<std::size_t>(list[at]);
        const std::int64_t* v = list.data() + at + 1;
        auto corner = [&](std::size_t k) { return static_cast<std::uint32_t>(v[k]); };
        if (count == 3) {
            onFace(FaceCorners{corner(0), corner(1), corner(2), corner(2)});
        } else if (count == 4) {
            onFace(FaceCorners{corner(0), corner(1), corner(2), corner(3)});
        } else if (count > 4) {
            for (std::size_t k = 1; k + 1 < count; ++k)
                onFace(FaceCorners{corner(0), corner(k), corner(k + 1), corner(k + 1)});
        }
        at += 1 + count;
    }
    return error;
}

}  // namespace tidex

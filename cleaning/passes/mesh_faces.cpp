// SPDX-License-Identifier: MIT
#include "cleaning/passes/mesh_faces.h"

namespace tidex {

int polyfaceCorners(const std::array<std::int64_t, 4>& record, std::uint32_t vertexCount,
                    FaceCorners& corners, std::int64_t& badIndex) {
    int named = 0;
    for (std::int64_t index : record) {
        if (index == 0) continue;
        // Compared before any negation: the lowest int64 has no positive counterpart.
        if (index > static_cast<std::int64_t>(vertexCount) ||
            index < -static_cast<std::int64_t>(vertexCount)) {
            badIndex = index;
            return -1;
        }
        const std::int64_t position = (index < 0 ? -index : index) - 1;
        if (named < 4) corners[static_cast<std::size_t>(named)] = static_cast<std::uint32_t>(position);
        ++named;
    }
    if (named == 3) corners[3] = corners[2];
    return named;
}

MeshFaceListError checkMeshFaceList(std::span<const std::int64_t> list, std::size_t vertexCount) {
    using Kind = MeshFaceListError::Kind;
    for (std::size_t at = 0; at < list.size();) {
        const std::int64_t count = list[at];
        if (count < 0) return {Kind::NegativeCount, at, count};
        if (static_cast<std::uint64_t>(count) > list.size() - at - 1) return {Kind::CutShort, at, count};
        for (std::size_t k = 1; k <= static_cast<std::size_t>(count); ++k) {
            const std::int64_t index = list[at + k];
            if (index < 0 || static_cast<std::uint64_t>(index) >= vertexCount)
                return {Kind::IndexOutOfRange, at + k, index};
        }
        at += 1 + static_cast<std::size_t>(count);
    }
    return {};
}

}  // namespace tidex

// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "cleaning/output/stream_writer.h"
#include "cleaning/passes/corner_store.h"
#include "cleaning/passes/geometry.h"
#include "cleaning/passes/mesh_faces.h"
#include "cleaning/read/number_text.h"

namespace tidex {

// Lines the pass writes itself, each in a buffer that has the readable bytes after it that
// appendPadded() may load.
struct Literal {
    char text[24];
    std::size_t size;
    std::string_view view() const { return {text, size}; }
};
constexpr Literal kZero{"0", 1};
constexpr Literal kFace{"3DFACE", 6};
constexpr Literal kMissingValue{"0.0", 3};
// The corner groups by axis (x, y, z) and corner: 10, 11, 12, 13, 20, ..., 33.
constexpr Literal kCornerCodes[12] = {{"10", 2}, {"11", 2}, {"12", 2}, {"13", 2}, {"20", 2}, {"21", 2},
                                      {"22", 2}, {"23", 2}, {"30", 2}, {"31", 2}, {"32", 2}, {"33", 2}};

// The lines of one face: "0", "3DFACE", then each corner group and its value. Left
// uninitialised on purpose: every line is set before the face is written.
struct FaceLines {
    const char* text[26];
    std::size_t size[26];
    void put(int line, std::string_view v) {
        text[line] = v.data();
        size[line] = v.size();
    }
    void start() {
        put(0, kZero.view());
        put(1, kFace.view());
    }
    void set(int k, int axis, std::string_view value) {
        put(2 + 6 * k + 2 * axis, kCornerCodes[axis * 4 + k].view());
        put(3 + 6 * k + 2 * axis, value);
    }
};

// Whether a 3DFACE read with the corner groups in `present` (bit axis * 4 + corner) has a fourth
// corner; one without is a triangle, its fourth corner its third.
inline bool hasFourthCorner(std::uint16_t present) {
    constexpr std::uint16_t kFourth = (1u << 3) | (1u << 7) | (1u << 11);
    return (present & kFourth) != 0;
}

// The lines of a 3DFACE as it was read: value(slot) is the text of the corner group of that slot
// (axis * 4 + corner) where `present` has it, a missing one is written "0.0", and a triangle's
// fourth corner is its third.
template <class Value>
[[gnu::always_inline]] inline FaceLines readFaceLines(std::uint16_t present, Value&& value) {
    const bool four = hasFourthCorner(present);
    FaceLines face;
    face.start();
    for (int k = 0; k < 4; ++k) {
        const int from = k == 3 && !four ? 2 : k;
        for (int axis = 0; axis < 3; ++axis) {
            const int slot = axis * 4 + from;
            face.set(k, axis, (present >> slot) & 1u ? value(slot) : kMissingValue.view());
        }
    }
    return face;
}

// Writes Super Clean's faces, each as a plain 3DFACE of the twelve corner groups, and counts
// them. While stopped (past the face limit, or while the block table looks ahead) it writes
// nothing: the rest is only counted by the block table.
class FaceWriter {
  public:
    explicit FaceWriter(StreamWriter& out) : out_(out) {}

    std::uint64_t faces() const { return faces_; }
    bool stopped() const { return stopped_; }
    void stop() { stopped_ = true; }
    void resume() { stopped_ = false; }
    // A face the pass copied into the output itself, as the drawing has it (Super Clean's faces in
    // writers' own order): only counted here.
    void countCopied() { ++faces_; }

    // Every line has the readable bytes after it that appendPadded() may load. One call in one
    // loop, so that it is inlined and the writer's end stays in registers.
    void write(const FaceLines& face) {
        StreamWriter::Appender out(out_);
        if (!writeAtOnce(face, out))
            for (int line = 0; line < 26; ++line) out.appendPadded({face.text[line], face.size[line]});
        out.commit();
        ++faces_;
    }

    // A face of a block or a mesh, by its corners' vertices, moved by t unless t is nullptr.
    // False, and nothing written, where a moved corner leaves the range of a double: the values
    // read are finite, but a transform of huge ones (a scale of 1e300 on a corner at 1e10) is not,
    // and no reader takes such a corner.
    [[nodiscard]] bool writeFace(const CornerStore& s, const FaceCorners& c, const Transform* t) {
        if (stopped_) return true;
        FaceLines face;
        face.start();
        char numbers[12][kNumberTextSize + StreamWriter::kReadAhead];
        for (int k = 0; k < 4; ++k) {
            std::string_view xyz[3];
            if (t == nullptr) {
                s.texts(c[static_cast<std::size_t>(k)], xyz);
            } else {
                const Vec3 p = t->apply(s.value(c[static_cast<std::size_t>(k)]));
                // Adding 0 turns a negative zero into 0, which is written "0.0", not "-0.0".
                const double v[3] = {p.x + 0.0, p.y + 0.0, p.z + 0.0};
                for (int axis = 0; axis < 3; ++axis) {
                    char* text = numbers[3 * k + axis];
                    const std::size_t n = formatNumber(v[axis], text);
                    if (n == 0) [[unlikely]]
                        return false;
                    xyz[axis] = {text, n};
                }
            }
            for (int axis = 0; axis < 3; ++axis) face.set(k, axis, xyz[axis]);
        }
        write(face);
        return true;
    }

  private:
    // A face whose values have at most 32 bytes each is written in one go, its group codes as
    // fixed four-byte lines: a face's 26 lines are most of what Super Clean writes.
    static bool writeAtOnce(const FaceLines& face, StreamWriter::Appender& out) {
        constexpr std::size_t kShort = 2 * StreamWriter::kReadAhead;
        std::size_t bytes = 11 + 12 * 4;
        std::size_t longest = 0;
        for (int v = 3; v < 26; v += 2) {
            bytes += face.size[v] + 2;
            longest = std::max(longest, face.size[v]);
        }
        char* o = longest <= kShort ? out.roomFor(bytes + kShort) : nullptr;
        if (o == nullptr) return false;
        std::memcpy(o, "0\r\n3DFACE\r\n", 11);
        o += 11;
        for (int line = 2; line < 26; line += 2) {
            // A corner's group code has two digits.
            std::memcpy(o, face.text[line], 2);
            std::memcpy(o + 2, "\r\n", 2);
            const char* value = face.text[line + 1];
            const std::size_t n = face.size[line + 1];
            std::memcpy(o + 4, value, StreamWriter::kReadAhead);
            if (n > StreamWriter::kReadAhead)
                std::memcpy(o + 4 + StreamWriter::kReadAhead, value + StreamWriter::kReadAhead,
                            StreamWriter::kReadAhead);
            std::memcpy(o + 4 + n, "\r\n", 2);
            o += 4 + n + 2;
        }
        out.wrote(o, 26);
        return true;
    }

    StreamWriter& out_;
    std::uint64_t faces_ = 0;
    bool stopped_ = false;
};

}  // namespace tidex

// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace tidex {

class DataList;

// One corner of a face, relative to the reader's origin. Floats keep a face at 48 bytes, which is
// what lets a preview hold millions of them; taking them relative to a corner of the model keeps
// their precision where a drawing lies far from zero.
struct FaceCorner {
    float x = 0, y = 0, z = 0;
    bool operator==(const FaceCorner&) const = default;
};

// The four corners of a 3DFACE; a triangle repeats its third corner as the fourth.
struct Face {
    std::array<FaceCorner, 4> corner;
};

// The smallest box around the corners, in the drawing's own coordinates.
struct FaceBounds {
    std::array<double, 3> min{0, 0, 0};
    std::array<double, 3> max{0, 0, 0};
    bool empty = true;

    void add(const std::array<double, 3>& point);
    void add(const FaceBounds& other);
    std::array<double, 3> centre() const;
};

// What a read found besides the faces themselves.
struct FaceCounts {
    std::size_t faces = 0;    // faces with an area, drawn shaded
    std::size_t points = 0;   // faces without an area (corners all equal, or in one line), drawn as points
    std::size_t skipped = 0;  // faces cut off by the end of the list, or with a corner that is no number
};

// The most faces a preview holds. 2,000,000 faces are 96 MB of corners, which a software renderer
// still turns at 30 frames a second; a larger model is shown by an even sample of this many, so
// that what the preview holds does not grow with the drawing.
inline constexpr std::size_t kPreviewFaceLimit = 2'000'000;

// Reads the faces of the 3DFACE entities in a data list: every line "0" followed by a line "3DFACE"
// (in any case) starts one, whose group-code pairs run up to the next group code 0. The 10..13,
// 20..23 and 30..33 groups are its corners. An entity with none of them (the empty face that closes
// a section) is no face; a missing fourth corner is the third, as in a triangle; an entity the list
// ends inside is a face cut off, and is skipped, as is one whose corner is no number.
//
// The reader works on the list's bytes (every line followed by CR LF) and splits a large list
// among a few threads at entity starts; the faces come out in list order.
//
// A list of more than `limit` entities is sampled: only every step()-th entity (the first, the
// step()+1-th, ...) is kept, so that at most `limit` faces are written, spread evenly over the
// whole list. An entity that closes at once (the empty face that ends a section) is not one of
// them. The counts and the bounds are still those of every face.
class FaceReader {
  public:
    static constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

    // threads 0 picks a count from the machine.
    explicit FaceReader(std::string_view bytes, unsigned threads = 0, std::size_t limit = kNoLimit);
    // Reads a data list, and gives back the pages of a viewed file behind it as it goes, so that
    // the list's pages do not stay resident for the faces' sake. A list whose file another program
    // has cut short since reads as empty: its lost bytes would fault.
    explicit FaceReader(const DataList& list, unsigned threads = 0, std::size_t limit = kNoLimit);

    // How many faces read() may write at most; never more than the limit.
    std::size_t capacity() const { return capacity_; }
    // Every step()-th entity is kept; 1 keeps them all.
    std::size_t step() const { return step_; }

    // Writes the kept faces with an area to out[0, written()), in list order; out has room for
    // capacity() faces. The kept faces without one go to points().
    void read(Face* out);

    // How many faces read() wrote to out.
    std::size_t written() const { return written_; }
    // What the whole list holds, kept or not.
    const FaceCounts& counts() const { return counts_; }
    const std::vector<Face>& points() const { return points_; }
    const FaceBounds& bounds() const { return bounds_; }
    // Where the corners are measured from, in the drawing's coordinates.
    const std::array<double, 3>& origin() const { return origin_; }

  private:
    // A thread's share of the list: it starts at an entity.
    struct Share {
        std::string_view bytes;
        std::size_t entities = 0;  // entities in the share, but for those that close at once
        std::size_t first = 0;     // the list's index of its first entity
        std::size_t capacity = 0;  // the entities of it that are kept
    };

    void split(unsigned threads, std::size_t limit);

    std::string_view bytes_;
    const DataList* list_ = nullptr;  // the list whose pages are given back, if any
    std::vector<Share> shares_;
    std::size_t capacity_ = 0;
    std::size_t step_ = 1;
    std::size_t written_ = 0;
    std::array<double, 3> origin_{0, 0, 0};
    FaceCounts counts_;
    std::vector<Face> points_;
    FaceBounds bounds_;
};

// The faces of a data list, held in memory: for the painter's view and for tests.
struct FaceList {
    std::vector<Face> faces;
    std::vector<Face> points;
    FaceCounts counts;
    FaceBounds bounds;
    std::array<double, 3> origin{0, 0, 0};
};

// The size of a typical face: the median of the longer diagonal over a sample spread across the
// faces. A view draws edges only where faces are large enough on screen to show them apart.
float typicalFaceSize(const Face* faces, std::size_t count);

FaceList readFaces(std::string_view bytes, unsigned threads = 0);
FaceList readFaces(const DataList& list, unsigned threads = 0);

}  // namespace tidex

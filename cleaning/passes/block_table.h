// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "cleaning/clean_options.h"
#include "cleaning/passes/corner_store.h"
#include "cleaning/passes/face_writer.h"
#include "cleaning/passes/geometry.h"
#include "cleaning/passes/layer_filter.h"
#include "cleaning/passes/mesh_faces.h"

namespace tidex {

// The deepest nesting of blocks that INSERTs may go through.
inline constexpr int kMaxBlockNesting = 64;

inline std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}
inline std::uint64_t saturatingMultiply(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
}

// Adds n left-out face records, the first of them at `line`, to a count and its first line.
inline void addLeftOut(std::uint64_t& count, std::uint64_t& first, std::uint64_t n, std::uint64_t line) {
    count = saturatingAdd(count, n);
    if (first == 0 || line < first) first = line;
}

inline constexpr std::uint32_t kNoBlock = std::numeric_limits<std::uint32_t>::max();

// An INSERT as the drawing gives it; the block is looked up when it is placed.
struct Insert {
    std::string name;
    std::uint64_t line = 0;
    std::size_t facesBefore = 0;  // the faces of the block (or model space) that come before it
    Vec3 at;
    Vec3 scale{1, 1, 1};
    double rotation = 0;
    Vec3 extrusion{0, 0, 1};
    std::int64_t columns = 1;
    std::int64_t rows = 1;
    double columnSpacing = 0;
    double rowSpacing = 0;
    std::uint32_t block = kNoBlock;
    std::uint32_t layer = LayerFilter::kLayerZero;  // kept only with a layer filter

    // A count below 1 places the block once, as a plain INSERT.
    std::uint64_t cells() const {
        return saturatingMultiply(static_cast<std::uint64_t>(std::max<std::int64_t>(columns, 1)),
                                  static_cast<std::uint64_t>(std::max<std::int64_t>(rows, 1)));
    }
};

// What a block keeps: its base point, its faces (as corners of its vertices) and its INSERTs.
struct Block {
    explicit Block(bool keepValues) : corners(keepValues) {}

    std::string name;
    Vec3 base;
    CornerStore corners;
    std::vector<FaceCorners> faces;
    std::vector<std::uint32_t> faceLayers;  // the layer of each face, kept only with a layer filter
    std::vector<Insert> inserts;
    // Polyface face records of the block left out as no face, and the line of the first.
    std::uint64_t badRecords = 0;
    std::uint64_t firstBadRecordLine = 0;
    // Its solid bodies that left faces out, noted when the block is first placed, as its face
    // records are; and those whose data comes later in the drawing (ACDSDATA), for which the
    // block's placing waits.
    std::vector<CleanResult::Notes::BodiesLeftOut> bodies;
    std::uint32_t waitingBodies = 0;
    // What the block holds that has surfaces but is not written.
    CleanResult::Notes::LeftOut leftOut;

    // Filled in when the block is first placed: how many faces one placement writes and how many
    // levels of blocks it goes through (1 for a block that inserts none).
    enum class State : std::uint8_t { Unchecked, Checking, Checked } state = State::Unchecked;
    int levels = 0;
    std::uint64_t faceCount = 0;
};

// Super Clean's blocks and the INSERTs of model space: keeps every block's faces and INSERTs as
// they are read, checks what an INSERT reaches (blocks it names that are missing, blocks that
// insert themselves, nesting deeper than kMaxBlockNesting, more faces than the limit) and places
// the faces through the writer, moved into world coordinates. An INSERT of a block not yet
// defined holds back the rest of model space until finish(), unless the drawing can be read a
// second time (allowLookAhead()): then the rest of the first reading only collects the blocks and
// counts model space's INSERTs, and the second reading places them as they come.
class BlockTable {
  public:
    // path names the drawing in messages; notes receives the left-out face records of the blocks
    // model space places. layers, when given, chooses the faces placed by their layers; the limit
    // still counts every face of the blocks placed.
    BlockTable(FaceWriter& writer, const std::string& path, std::uint64_t maxPlacedFaces,
               CleanResult::Notes& notes, LayerFilter* layers = nullptr)
        : writer_(writer), path_(path), maxPlaced_(maxPlacedFaces), notes_(notes), layers_(layers) {}

    // A new block to fill; nullptr for a block without a name or with one given before, which
    // keeps its first block.
    Block* add(const std::string& name, const Vec3& base);

    // Where model space's faces go while they are held back (nullptr when they are written).
    Block* heldBack() { return deferred_ ? &deferredFaces_ : nullptr; }

    // The drawing will be read a second time if need be: an INSERT of model space that names a
    // block not yet read, or that brings the faces model space places past `faces` (or the
    // limit), begins a look ahead instead of being held back or placed.
    void allowLookAhead(std::uint64_t faces) {
        lookAheadFaces_ = std::min(faces, maxPlaced_);
        mayLookAhead_ = true;
    }
    // No look ahead from here on: the faces of what was read so far are not all known yet (a
    // solid body whose data comes later in the drawing), and a stopped writer would drop them.
    void forbidLookAhead() { mayLookAhead_ = false; }

    // An INSERT of model space: placed at once when its block and every block that one inserts are
    // known; otherwise the rest of model space waits until the whole drawing has been read. False
    // when it begins a look ahead: from it on, until endLookAhead(), the writer writes nothing and
    // model space's INSERTs are only counted.
    [[nodiscard]] bool modelInsert(Insert&& i);
    bool lookingAhead() const { return lookingAhead_; }
    // The first reading has ended: fails as finish() would for the INSERTs counted in the look
    // ahead (a block the drawing does not define, more faces than the limit), before any of
    // them is placed; else the writer writes again, for the second reading.
    void endLookAhead();

    // The drawing has been read: places what was held back, and fails when the INSERTs would
    // place more faces than the limit.
    void finish();

  private:
    [[noreturn]] void fail(Status::Kind kind, std::uint64_t line, std::string message) const;
    std::uint32_t findBlock(const std::string& name) const;
    void modelInsert(Insert&& i, bool last);
    void defer(Insert&& i);
    void placeDeferred();
    [[noreturn]] void tooManyFaces();
    const Insert* check(Insert& i);
    const Insert* checkBlock(std::uint32_t index, int depth, const Insert& via);
    [[noreturn]] void tooDeep(const Insert& i);
    [[noreturn]] void insertsItself(const Insert& i);
    void placeInsert(const Insert& i, const Transform& parent, std::uint32_t parentLayer);
    // A corner that a transform took out of the range of a double.
    [[noreturn, gnu::cold]] void cornerOutOfRange();
    bool accepts(const Block& b, std::size_t face, std::uint32_t layer) const;
    void place(const Block& b, const Transform& t, std::uint32_t layer);

    FaceWriter& writer_;
    const std::string& path_;
    const std::uint64_t maxPlaced_;
    CleanResult::Notes& notes_;
    LayerFilter* const layers_;

    std::deque<Block> blocks_;
    std::unordered_map<std::string, std::uint32_t> blockIndex_;  // by name in lower case
    std::vector<std::uint32_t> checking_;                        // the blocks being checked

    // Model space from the first INSERT of a block not yet defined on, placed at the end.
    bool deferred_ = false;
    Block deferredFaces_{false};

    // An INSERT of model space met in the look ahead: its block's name (in names_), its line and
    // how often it places the block. Kept this small, as a drawing may hold millions.
    struct Counted {
        std::uint32_t name;
        std::uint32_t block;
        std::uint64_t line;
        std::uint64_t cells;
    };
    void count(Insert& i);
    bool mayLookAhead_ = false;
    bool lookingAhead_ = false;
    // As deferred_ in the look ahead: from the first INSERT of a block not yet read on, INSERTs
    // are checked at its end, as held-back ones are.
    bool lookUnchecked_ = false;
    std::uint64_t lookAheadFaces_ = 0;
    std::uint64_t placedBefore_ = 0;  // placed_ when the look ahead began
    std::vector<Counted> counted_;
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::uint32_t> nameIndex_;  // as the drawing spells them
    bool overLimit_ = false;  // model space's INSERTs place more faces than the limit

    std::uint64_t placed_ = 0;  // faces placed by model space INSERTs
    std::uint64_t limitLine_ = 0;
    std::string limitName_;
    const Insert* placing_ = nullptr;  // the INSERT of model space being placed
};

}  // namespace tidex

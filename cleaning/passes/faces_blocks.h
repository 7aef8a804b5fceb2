// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>

#include "cleaning/clean_options.h"
#include "cleaning/read/line_reader.h"

namespace tidex {

class BlockRing;

// How Super Clean takes an entity whose type is `type`: one that gives no face and keeps nothing
// for later, a 3DFACE, a LINE (which gives faces only with a thickness, group 39), or any other
// (POLYLINE, INSERT, MESH, bodies, other flat entities, ...).
enum class SimpleEntity : std::uint8_t { None, Face, Line, Other };
SimpleEntity simpleEntityOf(std::string_view type);

// Super Clean's faces of a large regular text drawing, cleaned ahead in blocks by a few threads:
// each thread reads its block as pairs from the first entity start in it and writes the faces of
// runs of simple entities (3DFACEs, and entities that give no face) into memory, as the pass
// would in model space, up to the first entity that is anything else, an ENDSEC, a value the pass
// would refuse, or the last entity not known to end in the block. Such a run is a segment.
//
// The pass stays the judge: where it starts an entity in plain model space whose type line is
// where a segment starts, it takes the segment's lines and moves its reader past them; segments
// it does not meet so are dropped. So everything the user sees is what one thread gives.
class FaceSegments {
  public:
    // A segment the pass takes: its output lines (valid until the next call of at()), its faces,
    // where the entity after it starts (its group code 0) and how many lines come before that one
    // from the segment's first entity type line on.
    struct Taken {
        const char* bytes = nullptr;
        std::size_t size = 0;
        std::size_t lines = 0;
        std::uint64_t faces = 0;
        std::uint64_t end = 0;
        std::uint64_t fileLines = 0;
        // StreamWriter::countLineEnds() of the lines, where the marks are counted (countMarks()).
        const std::uint32_t* lineEnds = nullptr;
    };

    // nullptr where the drawing is for one thread: a pipe, standard input or a binary drawing,
    // or a single thread.
    static std::unique_ptr<FaceSegments> forDrawing(const CleanOptions& options, const LineReader& reader);

    FaceSegments(const LineReader& reader, unsigned threads, std::size_t blockBytes);
    FaceSegments(const FaceSegments&) = delete;
    FaceSegments& operator=(const FaceSegments&) = delete;
    ~FaceSegments();

    // The writer the segments go to keeps the list's marks: the threads count the line ends of
    // their segments for it. Before the first at().
    void countMarks(bool marks) { marks_ = marks; }

    // Whether a segment may start at this offset: false for the offsets before the next one
    // known, which is the test at every entity.
    bool mayStartAt(std::uint64_t offset) const { return offset >= next_; }
    // The segment whose first entity's type text starts at `offset` (an entity start of plain
    // model space that the pass has just read), or nullptr. The blocks start being cleaned at the
    // first such offset asked for; those before the offset are dropped.
    const Taken* at(std::uint64_t offset);
    // The drawing is read again from its start: the blocks are cleaned again from the next offset
    // asked for.
    void restart();

  private:
    struct Slot;
    static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

    bool start(std::uint64_t from);
    void cleanBlock(unsigned slot, std::uint64_t index, std::uint64_t offset, char* data, std::size_t size,
                    std::size_t before, bool last, int error);
    bool cancelled() const;

    const LineReader& reader_;
    const unsigned threads_;
    const std::size_t blockBytes_;
    const std::size_t before_;
    bool marks_ = false;
    std::unique_ptr<std::unique_ptr<Slot>[]> slots_;
    unsigned slotCount_ = 0;
    bool slotMarks_ = false;  // the slots have room for the counts of line ends
    std::unique_ptr<BlockRing> ring_;
    bool started_ = false;
    std::uint64_t from_ = 0;       // where the blocks start
    std::uint64_t next_ = 0;       // see mayStartAt()
    std::uint64_t nextBlock_ = 0;  // the block to take next
    unsigned held_ = 0;            // the slot of the block taken, if holding
    bool holding_ = false;
    std::size_t segment_ = 0;  // the held block's next segment
    Taken taken_;
    // The offset the pass has reached: blocks wholly before it are not cleaned.
    std::atomic<std::uint64_t> passed_{0};
};

}  // namespace tidex

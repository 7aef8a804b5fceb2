// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "cleaning/clean_options.h"
#include "cleaning/read/block_ring.h"
#include "cleaning/read/line_reader.h"

namespace tidex {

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
//
// A pipe or standard input is read once, into the blocks: from the first segment asked for on,
// the pass's reader takes its bytes from the blocks as well (ByteSource), and a segment taken
// skips them there. A block is let go once the reader has had its bytes and its segments are
// behind the pass, or when the ring has no other slot for the next one.
class FaceSegments final : private ByteSource {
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
    };

    // nullptr where the drawing is for one thread: a binary drawing, a stream that could not be
    // read, or a single thread.
    static std::unique_ptr<FaceSegments> forDrawing(const CleanOptions& options, LineReader& reader);

    FaceSegments(LineReader& reader, unsigned threads, std::size_t blockBytes);
    FaceSegments(const FaceSegments&) = delete;
    FaceSegments& operator=(const FaceSegments&) = delete;
    ~FaceSegments();

    // Whether a segment may start at this offset: false for the offsets before the next one
    // known, which is the test at every entity.
    bool mayStartAt(std::uint64_t offset) const { return offset >= next_; }
    // The segment whose first entity's type text starts at `offset` (an entity start of plain
    // model space that the pass has just read), or nullptr. The blocks start being cleaned at the
    // first such offset asked for; those before the offset are dropped.
    const Taken* at(std::uint64_t offset);
    // The drawing is read again from its start: the blocks are cleaned again from the next offset
    // asked for. (A stream is read once, so never again.)
    void restart();

  private:
    struct Slot;
    static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
    static constexpr unsigned kMaxSlots = 12;

    bool start(std::uint64_t from);
    // The ring's next block, held: false after the last. Where every slot is held, the oldest
    // block goes first.
    bool take();
    // Lets go of the blocks held that neither the segments nor the reader need any more.
    void releaseDone();
    BlockRing::Block& held(std::uint64_t index) const { return *held_[index % slotCount_]; }
    // The stream's bytes for the pass's reader (ByteSource).
    ssize_t read(char* to, std::size_t bytes) override;
    void skipTo(std::uint64_t offset) override;
    void cleanBlock(unsigned slot, std::uint64_t index, std::uint64_t offset, char* data, std::size_t size,
                    std::size_t before, bool last, int error);
    bool cancelled() const;

    LineReader& reader_;
    const bool stream_;  // a pipe or standard input, read once
    const unsigned threads_;
    const std::size_t blockBytes_;
    const std::size_t before_;
    std::unique_ptr<std::unique_ptr<Slot>[]> slots_;
    unsigned slotCount_ = 0;
    std::unique_ptr<BlockRing> ring_;
    bool started_ = false;
    std::uint64_t from_ = 0;       // where the blocks start
    std::uint64_t next_ = 0;       // see mayStartAt()
    // The blocks held, [heldFrom_, heldTo_) in the order the ring gave them.
    BlockRing::Block* held_[kMaxSlots] = {};
    std::uint64_t heldFrom_ = 0, heldTo_ = 0;
    bool ended_ = false;           // the ring gives no more blocks
    std::uint64_t nextBlock_ = 0;  // the block whose segments are looked at
    std::size_t segment_ = 0;      // its next segment
    Taken taken_;
    // A stream's: the bytes the reader had read when the blocks started, from where they start;
    // where the reader's next byte is, and the block that holds it.
    std::vector<char> buffered_;
    std::uint64_t copyAt_ = 0;
    std::uint64_t copyBlock_ = 0;
    // The offset the pass has reached: blocks wholly before it are not cleaned.
    std::atomic<std::uint64_t> passed_{0};
};

}  // namespace tidex

// SPDX-License-Identifier: MIT
#include "cleaning/passes/faces_blocks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "cleaning/output/stream_writer.h"
#include "cleaning/passes/entities_blocks.h"
#include "cleaning/passes/face_writer.h"
#include "cleaning/passes/plain_faces.h"
#include "cleaning/read/block_ring.h"
#include "cleaning/read/group_reader.h"
#include "cleaning/read/line_scan.h"
#include "cleaning/read/number_text.h"
#include "cleaning/read/plain_number.h"
#include "cleaning/read/text_compare.h"
#include "cleaning/read/text_rules.h"

namespace tidex {
namespace {

// As the ordinary cleaning's blocks: few waits between the threads, a ring of tens of megabytes.
constexpr std::size_t kBlockBytes = 2u << 20;
// The bytes before a block read to find the start of the line it begins in.
constexpr std::size_t kBefore = 4096;
// The segments one block keeps; a block of more entities that are no simple ones than this ends
// its segments there, and the pass reads the rest.
constexpr std::size_t kMaxSegments = 1024;

// A run of simple entities cleaned ahead.
struct Segment {
    // File offsets: the first entity's type text, and the group code 0 after the last entity.
    std::uint64_t start = 0, end = 0;
    std::uint64_t fileLines = 0;  // lines from the type line to the one before end
    std::size_t outFrom = 0, outBytes = 0, outLines = 0;
    std::uint64_t faces = 0;
};

#if defined(TIDEX_WIDE_SCAN)
// With the wider vector and newer bit instructions, as the pass reads, where the processor has them.
[[gnu::target(TIDEX_WIDE_TARGET), gnu::noinline, gnu::flatten]] void readSegmentsWide(
    LineReader& r, StreamWriter& out, std::vector<Segment>& segments, bool typeFirst, std::uint64_t base,
    const char* begin);
#endif

// The segments of the lines the slot's reader holds, the first of them at file offset base
// (begin in memory): the first a type line where typeFirst.
template <bool kWide>
[[gnu::always_inline]] inline void readSegments(LineReader& r, StreamWriter& out,
                                                std::vector<Segment>& segments, bool typeFirst,
                                                std::uint64_t base, const char* begin) {
    const auto offsetOf = [&](const char* p) { return base + static_cast<std::uint64_t>(p - begin); };
    FaceWriter faces(out);

    // The segment being read, and where its last entity read whole ends.
    bool inSegment = false;
    Segment g;
    std::uint64_t typeLine = 0;
    bool ended = false;  // the segment has an entity read whole
    Segment upTo;        // end, lines and output at that point

    // The entity being read: a 3DFACE (with its corners), a LINE, or one that gives no face.
    bool face = false;
    bool line = false;
    bool paper = false;
    bool inAppGroup = false;
    std::uint16_t present = 0;
    std::string_view corners[12];

    // Where a segment's entity ends: its end, lines and output so far. The group code 0 after it
    // starts at `next`, the line before which is line `lines`.
    const auto endEntity = [&](const char* next, std::uint64_t lines) {
        ended = true;
        upTo.end = offsetOf(next);
        upTo.fileLines = lines;
        upTo.outBytes = out.memoryLines().size();
        upTo.outLines = out.lines();
        upTo.faces = faces.faces();
    };

    const auto close = [&] {
        if (inSegment && ended && segments.size() < kMaxSegments) {
            g.end = upTo.end;
            g.fileLines = upTo.fileLines - typeLine;
            g.outBytes = upTo.outBytes - g.outFrom;
            g.outLines = upTo.outLines - g.outLines;
            g.faces = upTo.faces - g.faces;
            segments.push_back(g);
        }
        inSegment = ended = false;
    };
    // The pair (0, type) has been read, its type on line `line`: false for an entity that ends
    // the segment.
    const auto startEntity = [&](std::string_view type, std::uint64_t typeLineHere) {
        const SimpleEntity kind = simpleEntityOf(type);
        if (kind == SimpleEntity::None) {
            close();
            return;
        }
        if (!inSegment) {
            inSegment = true;
            ended = false;
            g = Segment();
            g.start = offsetOf(type.data());
            typeLine = typeLineHere;
            g.outFrom = out.memoryLines().size();
            g.outLines = out.lines();  // the lines and faces before it, until it is closed
            g.faces = faces.faces();
        }
        face = kind == SimpleEntity::Face;
        line = kind == SimpleEntity::Line;
        paper = false;
        present = 0;
    };
    const auto finishFace = [&] {
        if (!face || paper) return;
        faces.write(readFaceLines(present, [&](int slot) { return corners[slot]; }));
    };

    // Faces in writers' order are copied as the pass copies them, each face's end kept as where
    // the segment may end.
    struct Sink {
        StreamWriter& out;
        FaceWriter& faces;
        decltype(endEntity)& ended;
        char* roomFor(std::size_t bytes) { return StreamWriter::Appender(out).roomFor(bytes); }
        bool takesFaceAt(const char*) { return true; }
        void copied(char* room, const char* begin, char* end, bool, std::string_view, const char* next,
                    std::uint64_t lines) {
            if (room != nullptr) {
                StreamWriter::Appender o(out);
                o.wrote(end, 26);
                o.commit();
                faces.countCopied();
            } else {
                writeCopiedFace(faces, begin, end);
            }
            ended(next, lines + 1);
        }
    } sink{out, faces, endEntity};
    // The face just started at `from`, and those in writers' order after it, copied; `from` then
    // stands where the general reading reads on: at the first face not in writers' order (started,
    // its 0 / 3DFACE pair read), or at the group code 0 of the entity after the faces copied.
    const auto copyFaces = [&](LineReader::Cursor& from, LineReader::Chunk& chunk) {
        std::string_view type;
        for (;;) {
            switch (copyPlainFace<kWide>(from, type, sink)) {
                case PlainFace::Left:
                    return;
                case PlainFace::BeforeOther:
                    chunk.textEnds = chunk.starts = 0;
                    face = false;
                    return;
                case PlainFace::BeforeFace:
                    chunk.textEnds = chunk.starts = 0;
                    paper = false;
                    present = 0;
                    break;
            }
        }
    };

    LineReader::Cursor at = r.cursor();
    LineReader::Chunk chunk;
    std::string_view text;
    try {
        if (typeFirst) {
            if (!r.template next<kWide>(at, chunk, text)) return;
            startEntity(text, at.lines);
        } else {
            // The first entity start: a group code 0, then a line that is no whole number.
            bool zero = false;
            for (;;) {
                if (!r.template next<kWide>(at, chunk, text)) return;
                int code;
                const bool isCode = GroupReader::codeOfLine(text, code);
                if (zero && !isCode) break;
                zero = isCode && code == 0;
            }
            startEntity(text, at.lines);
        }
        if (face) copyFaces(at, chunk);
        for (;;) {
            const char* codeStart = at.pos;
            std::string_view codeText, value;
            if (!r.template next<kWide>(at, chunk, codeText)) break;
            int code;
            if (!GroupReader::codeOfLine(codeText, code)) break;
            if (!r.template next<kWide>(at, chunk, value)) break;
            if (code == 999) continue;
            if (code == 0) {
                inAppGroup = false;
                if (inSegment) {
                    finishFace();
                    endEntity(codeStart, at.lines - 1);
                }
                if (equalIgnoringCase(value, "endsec")) {
                    close();
                } else {
                    startEntity(value, at.lines);
                    if (face) copyFaces(at, chunk);
                }
                continue;
            }
            if (!inSegment) continue;
            // A LINE gives faces with a thickness, which the pass reads itself: the segment ends
            // before it.
            if (line && code == 39) break;
            if (face && !inAppGroup && code >= 10 && code <= 33 && code % 10 <= 3) {
                // A corner the pass would refuse ends the segment before its face.
                if (!isPlainNumber(value) && !isNumber(value)) break;
                const int slot = (code / 10 - 1) * 4 + code % 10;
                corners[slot] = value;
                present |= static_cast<std::uint16_t>(1u << slot);
                continue;
            }
            if (inAppGroup) {
                if (code == 102) inAppGroup = false;
                continue;
            }
            if (code == 102) {
                inAppGroup = !value.empty() && value[0] == '{';
                continue;
            }
            if (code == 67) {
                std::int64_t v = 0;
                if (!parseWholeNumber(value, v)) break;
                paper = v == 1;
            }
        }
    } catch (const StreamWriter::BlockFull&) {
        // The memory is full: the segment ends before the face that did not fit.
    }
    close();
}

#if defined(TIDEX_WIDE_SCAN)
void readSegmentsWide(LineReader& r, StreamWriter& out, std::vector<Segment>& segments, bool typeFirst,
                      std::uint64_t base, const char* begin) {
    readSegments<true>(r, out, segments, typeFirst, base, begin);
}
#endif
[[gnu::noinline, gnu::flatten]] void readSegmentsPlain(LineReader& r, StreamWriter& out,
                                                       std::vector<Segment>& segments, bool typeFirst,
                                                       std::uint64_t base, const char* begin) {
    readSegments<false>(r, out, segments, typeFirst, base, begin);
}

}  // namespace

struct FaceSegments::Slot {
    LineReader reader;
    std::unique_ptr<StreamWriter> out;
    std::vector<Segment> segments;
};

std::unique_ptr<FaceSegments> FaceSegments::forDrawing(const CleanOptions& options, LineReader& reader) {
    const unsigned threads = cleaningThreads(options);
    if (threads < 2 || !(reader.readsByOffset() || reader.readsInOrder())) return nullptr;
    const std::size_t blockBytes = options.blockBytes != 0 ? options.blockBytes : kBlockBytes;
    return std::make_unique<FaceSegments>(reader, threads, blockBytes);
}

FaceSegments::FaceSegments(LineReader& reader, unsigned threads, std::size_t blockBytes)
    : reader_(reader),
      stream_(!reader.readsByOffset()),
      threads_(threads),
      blockBytes_(blockBytes),
      before_(std::min(kBefore, blockBytes)) {}

FaceSegments::~FaceSegments() {
    // The reader reads no more of a stream whose bytes went to the blocks.
    reader_.readFrom(nullptr);
    // The workers stop before the slots they write go.
    ring_.reset();
}

bool FaceSegments::cancelled() const {
    const CleanHooks* hooks = reader_.hooks();
    return hooks != nullptr && hooks->cancel != nullptr && hooks->cancel->load(std::memory_order_relaxed);
}

void FaceSegments::restart() {
    if (stream_) return;
    ring_.reset();
    started_ = false;
    heldFrom_ = heldTo_ = nextBlock_ = 0;
    ended_ = false;
    next_ = 0;
}

// Made on the pass's thread, as everything the workers use: a thread's first allocation would
// reserve a heap of its own. False where the drawing's rest is too short for blocks, or the slots
// or the threads cannot be had: the pass then reads on alone.
bool FaceSegments::start(std::uint64_t from) {
    started_ = true;
    const std::uint64_t size = reader_.size();
    // A stream's size is not known: its blocks end where it does.
    if (stream_ ? !reader_.readsInOrder() : size < from || size - from < 2 * blockBytes_) return false;
    from_ = from;
    heldFrom_ = heldTo_ = nextBlock_ = 0;
    ended_ = false;
    passed_.store(from, std::memory_order_relaxed);
    const unsigned slots = std::min(kMaxSlots, 2 * threads_ + 2);
    const CleanHooks* hooks = reader_.hooks();
    try {
        if (slotCount_ != slots) {
            slots_ = std::make_unique<std::unique_ptr<Slot>[]>(slots);
            for (unsigned i = 0; i < slots; ++i) {
                auto s = std::make_unique<Slot>();
                // The faces of a block take about its bytes; a block that writes more ends its
                // segments where the memory is full.
                const std::size_t memory = blockBytes_ + blockBytes_ / 2 + (64u << 10);
                s->out = std::make_unique<StreamWriter>(
                    -1, StreamWriter::Mode{.direct = false, .sync = false, .memory = memory});
                s->segments.reserve(kMaxSegments);
                // The reader's name is set here, so that its opening on a worker copies it into
                // room it has.
                char empty[LineReader::kPadding];
                s->reader.openMemory(empty, empty, 0, reader_.path());
                slots_[i] = std::move(s);
            }
            slotCount_ = slots;
        }
        const BlockRing::Work work = [this](BlockRing::Block& b) {
            cleanBlock(b.slot, b.index, b.offset, b.data, b.size, b.before, b.last, b.error);
        };
        const std::atomic<bool>* cancel = hooks != nullptr ? hooks->cancel : nullptr;
        if (stream_) {
            // The blocks start at the entity asked for, whose bytes the reader has read already:
            // the ring takes them from a copy, since the reader's buffer moves on.
            const std::string_view read = reader_.bufferedFrom(from);
            buffered_.assign(read.begin(), read.end());
            ring_ = std::make_unique<BlockRing>(BlockRing::Stream{.fd = reader_.descriptor(),
                                                                  .from = from,
                                                                  .buffered = buffered_.data(),
                                                                  .bufferedBytes = buffered_.size(),
                                                                  .ended = reader_.endMet()},
                                                blockBytes_, before_, threads_, slots, work, cancel);
            copyAt_ = reader_.bytesRead();
            copyBlock_ = 0;
            reader_.readFrom(this);
        } else {
            ring_ = std::make_unique<BlockRing>(reader_.descriptor(), from, size, blockBytes_, before_,
                                                threads_, slots, work, cancel);
        }
    } catch (const std::bad_alloc&) {
        ring_.reset();
        return false;
    } catch (const std::system_error&) {
        ring_.reset();
        return false;
    }
    return true;
}

bool FaceSegments::take() {
    if (ended_) return false;
    if (heldTo_ - heldFrom_ == slotCount_) {
        // The segments of the oldest block are dropped; a stream's reader has had its bytes, since
        // it is never more than a block behind the segments looked at.
        if (stream_ && copyBlock_ <= heldFrom_) return false;
        if (nextBlock_ == heldFrom_) {
            ++nextBlock_;
            segment_ = 0;
        }
        ring_->release();
        ++heldFrom_;
    }
    BlockRing::Block* b = ring_->next();
    if (b == nullptr) {
        ended_ = true;
        return false;
    }
    held_[heldTo_++ % slotCount_] = b;
    ended_ = b->last;
    return true;
}

void FaceSegments::releaseDone() {
    while (heldFrom_ < heldTo_ && heldFrom_ < nextBlock_ && (!stream_ || heldFrom_ < copyBlock_)) {
        ring_->release();
        ++heldFrom_;
    }
}

const FaceSegments::Taken* FaceSegments::at(std::uint64_t offset) {
    passed_.store(offset, std::memory_order_relaxed);
    if (!started_ && !start(offset)) {
        next_ = kNever;
        return nullptr;
    }
    if (ring_ == nullptr) {
        next_ = kNever;
        return nullptr;
    }
    for (;;) {
        if (nextBlock_ == heldTo_) {
            // The pass itself stops at the next block it reads.
            if (cancelled() || ended_) {
                next_ = kNever;
                return nullptr;
            }
            // The block's first line starts at most `before` bytes before it.
            const std::uint64_t blockStart = from_ + nextBlock_ * blockBytes_;
            const std::uint64_t low = nextBlock_ == 0 ? from_ : blockStart - before_;
            if (offset < low) {
                next_ = low;
                return nullptr;
            }
            if (!take()) {
                next_ = kNever;
                return nullptr;
            }
            segment_ = 0;
        }
        const Slot& s = *slots_[held(nextBlock_).slot];
        while (segment_ < s.segments.size() && s.segments[segment_].start < offset) ++segment_;
        if (segment_ < s.segments.size()) {
            const Segment& g = s.segments[segment_];
            if (g.start != offset) {
                next_ = g.start;
                return nullptr;
            }
            ++segment_;
            next_ = g.end;
            taken_ = {
                s.out->memoryLines().data() + g.outFrom, g.outBytes, g.outLines, g.faces, g.end, g.fileLines};
            return &taken_;
        }
        ++nextBlock_;
        segment_ = 0;
        releaseDone();
    }
}

ssize_t FaceSegments::read(char* to, std::size_t bytes) {
    for (;;) {
        if (copyBlock_ == heldTo_ && !take()) return 0;
        const BlockRing::Block& b = held(copyBlock_);
        const std::uint64_t end = b.offset + b.size;
        if (copyAt_ < end) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, end - copyAt_));
            std::memcpy(to, b.data + (copyAt_ - b.offset), n);
            copyAt_ += n;
            return static_cast<ssize_t>(n);
        }
        // The bytes read before a failure come first.
        if (b.error != 0) {
            errno = b.error;
            return -1;
        }
        if (b.last) return 0;
        ++copyBlock_;
        releaseDone();
    }
}

void FaceSegments::skipTo(std::uint64_t offset) {
    copyAt_ = std::max(copyAt_, offset);
}

// On a worker: the block's segments, read as the pass reads pairs.
void FaceSegments::cleanBlock(unsigned slot, std::uint64_t index, std::uint64_t offset, char* data,
                              std::size_t size, std::size_t before, bool last, int error) {
    Slot& s = *slots_[slot];
    s.segments.clear();
    if (error != 0) return;
    // The pass has read past the whole block already.
    if (passed_.load(std::memory_order_relaxed) >= offset + size) return;
    char* end = data + size;
    if (!last) {
        end = afterLastLineEnd(data, data + size);
        if (end == nullptr) return;
    }
    // The first block starts at an entity's type line; any other at the line it begins in.
    char* begin = data;
    if (index != 0) {
        begin = afterLastLineEnd(data - before, data);
        if (begin == nullptr) return;
    }
    const std::uint64_t base = offset - static_cast<std::uint64_t>(data - begin);
    // The reader's padding takes the bytes after end, which a stream's reader still reads.
    char afterEnd[LineReader::kPadding];
    std::memcpy(afterEnd, end, sizeof afterEnd);
    s.reader.openMemory(begin, end, 0, reader_.path());
    s.out->restart();
#if defined(TIDEX_WIDE_SCAN)
    if (line_scan::wideScanSupported())
        readSegmentsWide(s.reader, *s.out, s.segments, index == 0, base, begin);
    else
#endif
        readSegmentsPlain(s.reader, *s.out, s.segments, index == 0, base, begin);
    std::memcpy(end, afterEnd, sizeof afterEnd);
}

}  // namespace tidex

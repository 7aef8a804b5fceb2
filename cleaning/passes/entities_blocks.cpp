// SPDX-License-Identifier: MIT
#include "cleaning/passes/entities_blocks.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <string_view>
#include <vector>

#include "cleaning/passes/entities_pass.h"
#include "cleaning/passes/pass_failure.h"
#include "cleaning/read/block_ring.h"
#include "cleaning/read/page_memory.h"
#include "cleaning/read/text_compare.h"
#include "cleaning/read/text_rules.h"
#include "cleaning/system_calls.h"

namespace tidex {
namespace {

// Blocks of a few megabytes: large enough that the threads rarely wait for each other, small
// enough that the ring of them stays a few tens of megabytes.
constexpr std::size_t kBlockBytes = 2u << 20;
// The bytes before a block that its thread reads to guess the state there.
constexpr std::size_t kBefore = 4096;
constexpr unsigned kMaxSlots = 12;
// The most lines looked back at for the guess: more than the bytes before a block hold.
constexpr std::size_t kMaxBack = kBefore / 2 + 2;

class BlockCleaning {
  public:
    BlockCleaning(const CleanOptions& options, const LeadingLines& leading, LineReader& reader, StreamWriter& out,
                  std::size_t blockBytes)
        : options_(options),
          reader_(reader),
          out_(out),
          blockBytes_(blockBytes),
          before_(std::min(kBefore, blockBytes)),
          first_(entitiesStateAfter(leading)) {}

    // False, having read nothing, where the slots or the threads cannot be had.
    bool run(unsigned threads) {
        const std::uint64_t from = from_ = reader_.offset();
        const std::uint64_t size = reader_.size();
        const unsigned slots = std::min(kMaxSlots, 2 * threads + 2);
        const bool stream = !reader_.readsByOffset();
        const CleanHooks* hooks = reader_.hooks();
        const std::atomic<bool>* cancel = hooks != nullptr ? hooks->cancel : nullptr;
        std::optional<BlockRing> ring;
        out_.startThreads();
        try {
            // Everything the threads use is made here: a thread's first allocation would reserve
            // a heap of its own. A block's lines take about its bytes; more are cleaned again.
            for (unsigned i = 0; i < slots; ++i) {
                auto s = std::make_unique<Slot>();
                const std::size_t memory = blockBytes_ + blockBytes_ / 2 + before_ + (64u << 10);
                s->out = std::make_unique<StreamWriter>(
                    -1, StreamWriter::Mode{.direct = false, .sync = false, .memory = memory});
                s->before.reserve(kMaxBack);
                s->path = reader_.path();
                // The reader's name is copied here, into room its openings on a worker reuse.
                char empty[LineReader::kPadding];
                s->reader.openMemory(empty, empty, 0, s->path);
                slots_.push_back(std::move(s));
            }
            // A block cleaned again starts at most a block before its own, but for a line longer
            // than a block, which gets more room when it comes.
            growRedo(2 * blockBytes_ + before_ + 1);
            tail_.reserve(before_ + 4096);
            const BlockRing::Work work = [this](BlockRing::Block& b) { cleanBlock(b); };
            if (stream) {
                const std::string_view buffered = reader_.unread();
                ring.emplace(BlockRing::Stream{.fd = reader_.descriptor(),
                                               .from = from,
                                               .buffered = buffered.data(),
                                               .bufferedBytes = buffered.size(),
                                               .ended = reader_.endMet()},
                             blockBytes_, before_, threads, slots, work, cancel);
            } else {
                ring.emplace(reader_.descriptor(), from, size, blockBytes_, before_, threads, slots, work,
                             cancel);
            }
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::system_error&) {
            return false;
        }
        std::uint64_t pos = from;
        std::uint64_t lines = reader_.lineNumber();
        EntitiesState state = first_;
        std::uint64_t reported = reader_.bytesRead();
        bool ended = false;
        {
            while (!ended) {
                BlockRing::Block* b = ring->next();
                if (b == nullptr) break;
                if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
                    failPass(Status::error(Status::Kind::Cancelled, reader_.path(), 0, "cleaning cancelled"));
                Slot& s = *slots_[b->slot];
                if (b->error != 0) failed(*b, pos, state, lines);
                if (!s.endFound) {
                    // A line longer than a block: kept until the block its end is in.
                    gather(*b, lines);
                    ring->release();
                    continue;
                }
                if (s.ok && s.startFound && s.start == pos && s.guess.sameCourse(state)) {
                    take(s, state, lines);
                    hint(b->index, state);
                    keepTail(*b, s.end);
                } else {
                    again(*b, s.end, pos, state, lines);
                    // The hints of the blocks after it went on from a wrong guess: this one holds.
                    hint_.store(hintOf(b->index, state), std::memory_order_relaxed);
                }
                pos = s.end;
                ended = b->last;
                ring->release();
                if (hooks != nullptr && hooks->progress && (pos - reported >= kProgressStep || ended)) {
                    reported = pos;
                    hooks->progress(pos, size);
                }
            }
        }
        ring.reset();
        out_.append("0");
        out_.append("EOF");
        return true;
    }

    std::uint64_t faces() const { return faces_; }
    const CleanResult::Notes& notes() const { return notes_; }

  private:
    struct Slot {
        LineReader reader;
        std::unique_ptr<StreamWriter> out;
        std::vector<std::string_view> before;
        std::string path;
        char afterEnd[LineReader::kPadding];  // the bytes the reader's padding takes, given back
        bool endFound = false, startFound = false, ok = false;
        std::uint64_t start = 0, end = 0;  // the file's offsets of its lines
        EntitiesState guess;
        EntitiesRun run;
        std::uint64_t lines = 0;
    };

    // On a worker: cleans the block's whole lines from a guessed state.
    void cleanBlock(BlockRing::Block& b) {
        Slot& s = *slots_[b.slot];
        s.endFound = s.startFound = s.ok = false;
        if (b.error != 0) return;
        char* const data = b.data;
        char* end = data + b.size;
        if (!b.last) {
            end = afterLastLineEnd(data, data + b.size);
            if (end == nullptr) return;
        }
        s.endFound = true;
        s.end = b.offset + static_cast<std::uint64_t>(end - data);
        char* start = data;
        EntitiesState guess = first_;
        if (b.index != 0) {
            char* const lo = data - b.before;
            start = afterLastLineEnd(lo, data);
            if (start == nullptr) return;
            // The first line of the bytes before is whole only where the cleaning starts there.
            linesBefore(lo, start, b.offset - b.before == from_, s.before);
            guess = guessAt(s.before);
        }
        s.startFound = true;
        s.start = b.offset - static_cast<std::uint64_t>(data - start);
        // The unfinished line after end is the next block's to clean, which may need it from here.
        std::memcpy(s.afterEnd, end, sizeof s.afterEnd);
        // A guess from a block far before this one may be out of date by the time this one is
        // cleaned (the first blocks are all cleaned before the first of them is taken): cleaned
        // again here, on this thread, from a newer one.
        for (int tries = 0; tries < 2; ++tries) {
            s.guess = guess;
            s.reader.openMemory(start, end, 0, s.path);
            s.out->restart();
            s.ok = false;
            try {
                s.run = cleanEntitiesLines(options_, guess, b.last, s.reader, *s.out);
                s.lines = s.reader.lineNumber();
                s.ok = true;
            } catch (...) {
                // A bad drawing, or more lines than the memory holds: cleaned again in order.
            }
            if (b.index == 0) break;
            const EntitiesState newer = guessAt(s.before);
            if (newer.sameCourse(guess)) break;
            guess = newer;
        }
        std::memcpy(end, s.afterEnd, sizeof s.afterEnd);
        if (s.ok) hint(b.index, s.run.state);
    }

    // Where the block `index` ended, taken or only cleaned: the section and whether an ENTITIES
    // section was met, for the guesses of the blocks after it. The newest block's is kept.
    static std::uint64_t hintOf(std::uint64_t index, const EntitiesState& state) {
        return (index + 1) << 8 | static_cast<std::uint64_t>(state.where) << 1 | state.laterSection;
    }
    void hint(std::uint64_t index, const EntitiesState& state) {
        const std::uint64_t h = hintOf(index, state);
        std::uint64_t old = hint_.load(std::memory_order_relaxed);
        while ((old >> 8) < (index + 1) && !hint_.compare_exchange_weak(old, h, std::memory_order_relaxed)) {
        }
    }
    // The guess for the block `index` from the newest hint.
    EntitiesState guessAt(const std::vector<std::string_view>& before) const {
        // A block after this one may have hinted already: the sections are long, so its end is as
        // good a guess.
        const std::uint64_t h = hint_.load(std::memory_order_relaxed);
        return guessEntitiesState(options_, static_cast<EntitiesState::Where>((h >> 1) & 0x7f), (h & 1) != 0,
                                  before.data(), before.size());
    }

    // The lines that end at `to`, oldest first, as the reader would give them, as many as the
    // bytes from lo hold whole (and kMaxBack at most).
    static void linesBefore(const char* lo, const char* to, bool loStartsLine, std::vector<std::string_view>& lines) {
        lines.clear();
        const char* p = to;
        while (p > lo && lines.size() < kMaxBack) {
            const char* e = p - 1;  // the line's end
            const char* textEnd = e;
            if (*e == '\n' && e > lo && e[-1] == '\r') --textEnd;
            const char* b = textEnd;
            while (b > lo && b[-1] != '\n' && b[-1] != '\r') --b;
            if (b == lo && !loStartsLine) break;
            lines.push_back(trimBlanks({b, static_cast<std::size_t>(textEnd - b)}));
            p = b;
        }
        std::reverse(lines.begin(), lines.end());
    }

    // The block as its thread cleaned it, which went on from the right state.
    void take(Slot& s, EntitiesState& state, std::uint64_t& lines) {
        const std::string_view bytes = s.out->memoryLines();
        out_.appendLines(bytes.data(), bytes.size(), s.out->lines());
        const EntitiesState before = state;
        state = s.run.state;
        // Lines of messages met in the block count from its start.
        state.sectionLine = state.sectionLine != 0 ? state.sectionLine + lines : before.sectionLine;
        state.faceLine = state.faceLine != 0 ? state.faceLine + lines : before.faceLine;
        lines += s.lines;
        add(s.run);
    }

    // The block's lines from pos to end, cleaned on this thread from the state the blocks before
    // ended in.
    void again(const BlockRing::Block& b, std::uint64_t end, std::uint64_t pos, EntitiesState& state,
               std::uint64_t& lines) {
        char* const begin = linesFrom(b, pos, end);
        keepTail(b, end);
        redoReader_.openMemory(begin, begin + (end - pos), lines, reader_.path());
        run(redoReader_, b.last, state, lines);
    }

    // The bytes from pos to end (in b or the block before), together. They are in b's slot where
    // its bytes before reach pos; else they start in the unfinished line of the blocks before,
    // kept in tail_ since their slots moved on.
    char* linesFrom(const BlockRing::Block& b, std::uint64_t pos, std::uint64_t end) {
        if (pos + b.before >= b.offset) return b.data - (b.offset - pos);
        return withTail(b, end);
    }
    char* withTail(const BlockRing::Block& b, std::uint64_t end) {
        const std::size_t inBlock = static_cast<std::size_t>(end - b.offset);
        growRedo(tail_.size() + inBlock);
        std::memcpy(redo_, tail_.data(), tail_.size());
        std::memcpy(redo_ + tail_.size(), b.data, inBlock);
        return redo_;
    }

    // Keeps the bytes of b after end: the start of the line the next block ends.
    void keepTail(const BlockRing::Block& b, std::uint64_t end) {
        tail_.assign(b.data + (end - b.offset), b.data + b.size);
    }

    // A block with no line end in it: its bytes go on the line kept from the blocks before, which
    // the reading from start to end refuses where it grows longer than a line may be.
    void gather(const BlockRing::Block& b, std::uint64_t lines) {
        if (tail_.size() + b.size > LineReader::kMaxLine + 2)
            failPass(Status::error(Status::Kind::NotDxf, reader_.path(), lines + 1, lineTooLongMessage()));
        tail_.insert(tail_.end(), b.data, b.data + b.size);
    }

    // A block that could not be read: the lines the reading from start to end takes before the
    // failure (those whose line end is followed by a byte read) are cleaned, then the pass fails
    // at the line after them.
    [[noreturn]] void failed(const BlockRing::Block& b, std::uint64_t pos, EntitiesState& state,
                             std::uint64_t& lines) {
        // From tail_: the bytes before a file's block that failed were not read.
        const std::uint64_t end = b.offset + b.size;
        char* const begin = withTail(b, end);
        const char* const read = begin + (end - pos);
        char* taken = begin;
        for (char* p = begin; p + 1 < read; ++p) {
            if (*p != '\n' && *p != '\r') continue;
            if (*p == '\r' && p[1] == '\n') ++p;
            taken = p + 1;
        }
        if (taken > begin) {
            redoReader_.openMemory(begin, taken, lines, reader_.path());
            run(redoReader_, false, state, lines);
        }
        failPass(Status::error(Status::Kind::ReadInput, reader_.path(), lines + 1,
                               "cannot be read: " + systemReason(b.error)));
    }

    void growRedo(std::size_t bytes) {
        if (bytes <= redoSize_ && redo_ != nullptr) return;
        std::free(redo_);
        redo_ = nullptr;
        redoSize_ = roundToPages(bytes);
        redo_ = allocatePages(redoSize_ + LineReader::kPadding);
    }

    void run(LineReader& reader, bool last, EntitiesState& state, std::uint64_t& lines) {
        const EntitiesRun r = cleanEntitiesLines(options_, state, last, reader, out_);
        state = r.state;
        lines = reader.lineNumber();
        add(r);
    }

    void add(const EntitiesRun& r) {
        faces_ += r.faces;
        notes_.polylines += r.notes.polylines;
        notes_.meshes += r.notes.meshes;
        notes_.inserts += r.notes.inserts;
    }

    const CleanOptions& options_;
    LineReader& reader_;
    StreamWriter& out_;
    const std::size_t blockBytes_;
    const std::size_t before_;
    const EntitiesState first_;
    std::uint64_t from_ = 0;  // where the blocks start: the line after the leading ones
    std::vector<std::unique_ptr<Slot>> slots_;
    // Where the newest block cleaned so far ended (see hint()), for the guesses of those after it.
    std::atomic<std::uint64_t> hint_{0};
    LineReader redoReader_;
    // The bytes from the consumer's place to the end of the block taken last: the unfinished line
    // the next block ends.
    std::vector<char> tail_;
    char* redo_ = nullptr;
    std::size_t redoSize_ = 0;
    std::uint64_t faces_ = 0;
    CleanResult::Notes notes_;

  public:
    ~BlockCleaning() { std::free(redo_); }
};

}  // namespace

unsigned cleaningThreads(const CleanOptions& options) {
    if (options.threads != 0) return options.threads;
    cpu_set_t set;
    CPU_ZERO(&set);
    unsigned free = 1;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) free = static_cast<unsigned>(CPU_COUNT(&set));
    if (free < 2) return 1;
    return std::clamp(free - 1, 2u, kDefaultThreads);
}

bool copyEntitiesSectionsInBlocks(const CleanOptions& options, const LeadingLines& leading, LineReader& reader,
                                  StreamWriter& out, CleanResult::Notes& notes, std::uint64_t& faces) {
    const unsigned threads = cleaningThreads(options);
    const std::size_t blockBytes = options.blockBytes != 0 ? options.blockBytes : kBlockBytes;
    if (threads < 2) return false;
    // A stream's size is not known: its blocks end where it does.
    if (reader.readsByOffset() ? reader.size() < reader.offset() + 2 * blockBytes : !reader.readsInOrder())
        return false;
    BlockCleaning cleaning(options, leading, reader, out, blockBytes);
    if (!cleaning.run(threads)) return false;
    faces = cleaning.faces();
    notes = cleaning.notes();
    return true;
}

}  // namespace tidex

// SPDX-License-Identifier: MIT
#include "cleaning/passes/entities_blocks.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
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
          first_(entitiesStateAfter(leading)),
          marks_(out.keepsMarks()) {}

    // False, having read nothing, where the slots or the threads cannot be had.
    bool run(unsigned threads) {
        const std::uint64_t from = from_ = reader_.offset();
        const std::uint64_t size = reader_.size();
        const unsigned slots = std::min(kMaxSlots, 2 * threads + 2);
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
                    -1, StreamWriter::Mode{.direct = false, .sync = false, .marks = false, .memory = memory});
                if (marks_) s->lineEnds.reserve(memory / 64 + 1);
                s->before.reserve(kMaxBack);
                s->path = reader_.path();
                slots_.push_back(std::move(s));
            }
            // A block cleaned again starts at most a block before its own.
            redoSize_ = roundToPages(2 * blockBytes_ + before_ + 1);
            redo_ = allocatePages(redoSize_ + LineReader::kPadding);
            ring.emplace(reader_.descriptor(), from, size, blockBytes_, before_, threads, slots,
                         [this](BlockRing::Block& b) { cleanBlock(b); }, cancel);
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
                if (b->error != 0)
                    failPass(Status::error(Status::Kind::ReadInput, reader_.path(), lines + 1,
                                           "cannot be read: " + systemReason(b->error)));
                if (!s.endFound) {
                    // A line longer than a block: the rest is read from start to end.
                    break;
                }
                if (s.ok && s.startFound && s.start == pos && s.guess.sameCourse(state)) {
                    take(s, state, lines);
                    hint(b->index, state);
                } else {
                    again(*b, s, pos, state, lines);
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
        if (!ended) {
            if (Status s = reader_.seek(pos, lines); !s.ok()) failPass(s);
            add(cleanEntitiesLines(options_, state, true, reader_, out_));
        }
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
        std::vector<std::uint32_t> lineEnds;  // for the list's marks (StreamWriter::countLineEnds)
        std::string path;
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
        if (s.ok) {
            hint(b.index, s.run.state);
            if (marks_) {
                // The list's marks are found from these, on this thread rather than the one that
                // takes the blocks in order.
                const std::string_view bytes = s.out->memoryLines();
                s.lineEnds.resize(bytes.size() / 64 + 1);
                StreamWriter::countLineEnds(bytes.data(), bytes.size(), s.lineEnds.data());
            }
        }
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
        out_.appendLines(bytes.data(), bytes.size(), s.out->lines(), marks_ ? s.lineEnds.data() : nullptr);
        const EntitiesState before = state;
        state = s.run.state;
        // Lines of messages met in the block count from its start.
        state.sectionLine = state.sectionLine != 0 ? state.sectionLine + lines : before.sectionLine;
        state.faceLine = state.faceLine != 0 ? state.faceLine + lines : before.faceLine;
        lines += s.lines;
        add(s.run);
    }

    // The block's lines from pos, cleaned on this thread from the state the blocks before ended in.
    void again(const BlockRing::Block& b, const Slot& s, std::uint64_t pos, EntitiesState& state,
               std::uint64_t& lines) {
        std::size_t n = static_cast<std::size_t>(s.end - pos);
        char* begin;
        if (pos + b.before >= b.offset) {
            begin = b.data - (b.offset - pos);
        } else {
            // The lines start in the block before, whose slot has moved on: read again.
            begin = redo_;
            n = std::min(n, redoSize_);
            std::size_t got = 0;
            while (got < n) {
                const ssize_t r = retryInterrupted([&] {
                    return ::pread(reader_.descriptor(), begin + got, n - got, static_cast<off_t>(pos + got));
                });
                if (r < 0)
                    failPass(Status::error(Status::Kind::ReadInput, reader_.path(), lines + 1,
                                           "cannot be read: " + systemReason(errno)));
                if (r == 0) break;
                got += static_cast<std::size_t>(r);
            }
            n = got;
        }
        redoReader_.openMemory(begin, begin + n, lines, reader_.path());
        run(redoReader_, b.last, state, lines);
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
    const bool marks_;  // the writer keeps marks for a list
    std::uint64_t from_ = 0;  // where the blocks start: the line after the leading ones
    std::vector<std::unique_ptr<Slot>> slots_;
    // Where the newest block cleaned so far ended (see hint()), for the guesses of those after it.
    std::atomic<std::uint64_t> hint_{0};
    LineReader redoReader_;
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
    if (threads < 2 || !reader.readsByOffset() || reader.size() < reader.offset() + 2 * blockBytes) return false;
    BlockCleaning cleaning(options, leading, reader, out, blockBytes);
    if (!cleaning.run(threads)) return false;
    faces = cleaning.faces();
    notes = cleaning.notes();
    return true;
}

}  // namespace tidex

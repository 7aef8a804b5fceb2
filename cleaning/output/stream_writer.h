// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace tidex {

// Writes the kept lines of a cleaning to a file while the input is still being read, so that
// memory stays the same for a drawing of any size. Lines are copied into a reused buffer of
// kBufferSize, written into the page cache by the caller's thread as it fills, while the bytes
// are still in the processor's cache (written from another thread, out of larger buffers, the
// same bytes cost both sides about a tenth more time). Past the page cache (Mode::direct: it
// spares the CPU the copy into the cache, where the file system allows it) each write waits for
// the disk, so there full buffers of kDirectBufferSize go to a writer thread, which writes those
// waiting in one call and falls back to plain writes where the file system refuses direct ones.
// Another thread syncs the data every kSyncStep bytes, while the writing goes on: the sync before
// the rename is then short, and the dirty pages of plain writes never pile up. An output smaller
// than one buffer is written by the caller's thread at finish(), with no thread started.
//
// Each line is followed by CR LF.
//
// The writer does not own the file: the caller opens it, and syncs, closes and names it after
// finish().
class StreamWriter {
  public:
    // The bytes a padded line has readable from its start (appendPadded()).
    static constexpr std::size_t kReadAhead = 16;
    static constexpr std::size_t kBufferSize = 1u << 20;
    static constexpr std::size_t kDirectBufferSize = 8u << 20;
    static constexpr std::size_t kBuffers = 4;  // with direct writes
    static constexpr std::uint64_t kSyncStep = 64u << 20;

    struct Mode {
        bool direct = true;  // try writing past the page cache
        bool sync = true;    // sync the data every kSyncStep bytes (regular files only)
        // Not 0: the lines go into memory of this many bytes and nowhere else (a block of a
        // cleaning done in parallel, which the writer of the file appends with appendLines()).
        // More than fit fails the append with BlockFull.
        std::size_t memory = 0;
    };
    // A writer into memory (Mode::memory) was given more lines than it has room for.
    struct BlockFull {};

    // Called on the thread that writes when the file refuses a write: another file to go on in, or
    // -1. The bytes already written are copied there first, so that file then holds all of them.
    using Fallback = std::function<int()>;

    explicit StreamWriter(int fd, Mode mode, Fallback fallback = {});
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;
    ~StreamWriter();

    void append(std::string_view line) { appendLine(line.data(), line.size(), false); }
    // As append(), for a line whose bytes are followed by at least kReadAhead readable bytes: a
    // short line is then copied with one fixed-size move.
    void appendPadded(std::string_view line) { appendLine(line.data(), line.size(), true); }

    // Appends many lines in a row with the buffer's end kept in registers: through the writer
    // itself every copied byte could alias its members, so they would be read back from memory on
    // every line. commit() brings the writer up to date; it must come before the writer is used
    // otherwise (also before anything that may throw). A plain local object on purpose, with no
    // destructor, so that the compiler can keep all of it in registers.
    class Appender {
      public:
        explicit Appender(StreamWriter& w) : w_(&w), out_(w.out_), room_(w.end_), count_(w.count_) {}

        void appendPadded(std::string_view line) {
            const std::size_t n = line.size();
            if (static_cast<std::size_t>(room_ - out_) < n + 2) return slow(line);
            if (n <= kReadAhead) {
                std::memcpy(out_, line.data(), kReadAhead);
            } else if (n <= 2 * kReadAhead) {
                // Two fixed-size moves that overlap cover any length up to twice theirs.
                std::memcpy(out_, line.data(), kReadAhead);
                std::memcpy(out_ + n - kReadAhead, line.data() + n - kReadAhead, kReadAhead);
            } else {
                std::memcpy(out_, line.data(), n);
            }
            out_[n] = '\r';
            out_[n + 1] = '\n';
            out_ += n + 2;
            ++count_;
        }
        // The lines appended so far.
        std::size_t lines() const { return count_; }
        // For a caller that copies many short lines between two looks at the room left.
        bool hasRoom(std::size_t bytes) const { return static_cast<std::size_t>(room_ - out_) >= bytes; }
        // For a caller that writes many short lines at once: where they go, if there is room for
        // this many bytes (and nullptr if not); wrote() then says where they end and how many
        // lines they were.
        char* roomFor(std::size_t bytes) const { return hasRoom(bytes) ? out_ : nullptr; }
        void wrote(char* end, std::size_t lines) {
            out_ = end;
            count_ += lines;
        }
        // A line of at most 64 bytes followed by at least 64 readable ones, where hasRoom() has
        // been seen for 66 bytes past it.
        void appendShort(const char* p, std::size_t n) {
            std::memcpy(out_, p, kReadAhead);
            if (n > kReadAhead) [[unlikely]]
                std::memcpy(out_ + kReadAhead, p + kReadAhead, 64 - kReadAhead);
            std::memcpy(out_ + n, "\r\n", 2);
            out_ += n + 2;
            ++count_;
        }
        void append(std::string_view line) {
            commit();
            w_->append(line);
            reload();
        }
        void commit() {
            w_->out_ = out_;
            w_->count_ = count_;
        }

      private:
        void slow(std::string_view line) {
            commit();
            w_->spill(line.data(), line.size());
            ++w_->count_;
            reload();
        }
        void reload() {
            out_ = w_->out_;
            room_ = w_->end_;
            count_ = w_->count_;
        }

        StreamWriter* w_;
        char* out_;
        char* room_;
        std::size_t count_;
    };

    // Appends lines already ended by CR LF, as a writer into memory holds them: count lines in n
    // bytes. Large runs are written from where they are, without a copy.
    void appendLines(const char* p, std::size_t n, std::size_t count);
    // A writer into memory: its lines since it was made or restarted, and restart() to forget them.
    std::string_view memoryLines() const { return {start_, static_cast<std::size_t>(out_ - start_)}; }
    void restart() {
        out_ = start_;
        count_ = 0;
        base_ = 0;
    }

    // The lines appended so far, and their bytes.
    std::size_t lines() const { return count_; }
    std::uint64_t bytes() const { return base_ + static_cast<std::uint64_t>(out_ - start_); }

    // Starts now the threads the writing will start later, so that a caller about to take much
    // of the memory or the threads the process may have knows the writing has its own.
    void startThreads();

    // What the writing came to once finish() returned.
    struct Outcome {
        int error = 0;            // the reason the first refused write gave, 0 when none was refused
        int fd = -1;              // the file that holds every byte written: the first one or the fallback's
        bool complete = false;    // fd holds every byte appended
        std::uint64_t bytes = 0;  // bytes appended
    };
    // Writes what is left and waits for the writer's thread.
    Outcome finish();
    // Stops writing: what is queued is dropped. The file holds some prefix of the bytes.
    void drop();

  private:
    struct Buffer {
        char* data = nullptr;
        std::size_t size = 0;  // bytes to write
    };

    void appendLine(const char* p, std::size_t n, bool padded) {
        if (static_cast<std::size_t>(end_ - out_) >= n + 2) {
            std::memcpy(out_, p, padded && n <= kReadAhead ? kReadAhead : n);
            out_[n] = '\r';
            out_[n + 1] = '\n';
            out_ += n + 2;
        } else {
            spill(p, n);
        }
        ++count_;
    }
    // Copies a line and its CR LF across the end of the buffer, handing full buffers on.
    void spill(const char* p, std::size_t n);
    void copyOut(const char* p, std::size_t n);
    void handOff();
    char* takeFree();
    void startSyncThread();
    void run();
    // Writes a buffer on the thread that owns the writing (the writer's, or the caller's when no
    // thread runs).
    void writeBuffers(const Buffer* b, std::size_t count);
    void writeBuffer(const Buffer& b);
    bool writeAt(const char* p, std::size_t n);
    void afterWrite();
    void requestSync();
    void runSync(int fd);
    bool switchToFallback();

    int fd_;
    Mode mode_;
    const bool threaded_;  // full buffers go to the writer's thread (direct writes)
    const std::size_t bufferSize_;
    Fallback fallback_;

    // The producer's side.
    char* start_ = nullptr;  // the buffer being filled
    char* out_ = nullptr;
    char* end_ = nullptr;
    std::uint64_t base_ = 0;  // bytes handed on before start_
    std::size_t count_ = 0;

    // Shared with the writer's thread, under mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Buffer> queue_;
    std::vector<char*> free_;
    std::vector<char*> all_;
    bool stopping_ = false;
    bool dropping_ = false;
    std::thread thread_;
    // The syncing, under mutex_ too.
    std::condition_variable syncChanged_;
    bool syncWanted_ = false;
    bool syncStopping_ = false;
    int syncError_ = 0;
    std::thread syncThread_;

    // The writing's side: only the thread that writes touches these.
    std::uint64_t written_ = 0;
    std::uint64_t synced_ = 0;
    bool direct_ = false;
    bool lost_ = false;            // no file takes the bytes any more
    std::vector<char> copyBuffer_;  // for the copy to the fallback
    int error_ = 0;
};

}  // namespace tidex

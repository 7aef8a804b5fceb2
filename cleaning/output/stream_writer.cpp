// SPDX-License-Identifier: MIT
#include "cleaning/output/stream_writer.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "cleaning/system_calls.h"

namespace tidex {
namespace {

constexpr std::size_t kAlign = 4096;
// Room past a buffer's end for the fixed-size moves of short lines.
constexpr std::size_t kSlack = 64;
// Plain writes go a megabyte per call: larger calls cost the kernel several times more on the
// machines we measured.
constexpr std::size_t kPlainWrite = 1u << 20;

char* allocateBuffer(std::size_t size) {
    void* p = nullptr;
    // Direct writes need the buffer on a page boundary.
    if (::posix_memalign(&p, kAlign, size + kSlack) != 0) throw std::bad_alloc();
    return static_cast<char*>(p);
}

bool setDirectFlag(int fd, bool on) {
#if defined(O_DIRECT)
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    int wanted = on ? (flags | O_DIRECT) : (flags & ~O_DIRECT);
    return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
#else
    (void)fd;
    return !on;
#endif
}

}  // namespace

StreamWriter::StreamWriter(int fd, Mode mode, Fallback fallback)
    : fd_(fd),
      mode_(mode),
      threaded_(mode.direct && mode.memory == 0),
      bufferSize_(mode.memory != 0 ? mode.memory : mode.direct ? kDirectBufferSize : kBufferSize),
      fallback_(std::move(fallback)) {
    // The writer's thread allocates nothing: its first allocation would reserve a heap of its own,
    // tens of megabytes of address space, which a process under a memory limit may not have.
    queue_.reserve(kBuffers);
    free_.reserve(kBuffers);
    all_.reserve(kBuffers);
    if (fallback_) copyBuffer_.resize(kPlainWrite);
    start_ = out_ = takeFree();
    end_ = start_ + bufferSize_;
    direct_ = mode_.direct && mode_.memory == 0 && setDirectFlag(fd_, true);
}

StreamWriter::~StreamWriter() {
    if (thread_.joinable() || syncThread_.joinable()) drop();
    if (direct_) setDirectFlag(fd_, false);
    for (char* b : all_) std::free(b);
}

char* StreamWriter::takeFree() {
    std::unique_lock lock(mutex_);
    if (free_.empty() && all_.size() < kBuffers) {
        all_.push_back(allocateBuffer(bufferSize_));
        return all_.back();
    }
    changed_.wait(lock, [this] { return !free_.empty(); });
    char* b = free_.back();
    free_.pop_back();
    return b;
}

void StreamWriter::copyOut(const char* p, std::size_t n) {
    while (n > 0) {
        std::size_t k = std::min(n, static_cast<std::size_t>(end_ - out_));
        std::memcpy(out_, p, k);
        out_ += k;
        p += k;
        n -= k;
        if (out_ == end_) handOff();
    }
}

void StreamWriter::spill(const char* p, std::size_t n) {
    copyOut(p, n);
    copyOut("\r\n", 2);
}

void StreamWriter::handOff() {
    if (mode_.memory != 0) throw BlockFull();
    if (!threaded_) {
        if (mode_.sync && !syncThread_.joinable()) startSyncThread();
        const Buffer full{start_, bufferSize_};
        writeBuffers(&full, 1);
        base_ += bufferSize_;
        out_ = start_;
        return;
    }
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
        if (mode_.sync) startSyncThread();
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({start_, bufferSize_});
    }
    changed_.notify_all();
    base_ += bufferSize_;
    start_ = out_ = takeFree();
    end_ = start_ + bufferSize_;
}

void StreamWriter::appendLines(const char* p, std::size_t n, std::size_t count) {
    if (!threaded_ && mode_.memory == 0 && n >= kPlainWrite) {
        // Written from where they are, after what the buffer holds: no byte is copied.
        if (out_ != start_) {
            if (mode_.sync && !syncThread_.joinable()) startSyncThread();
            const Buffer held{start_, static_cast<std::size_t>(out_ - start_)};
            writeBuffers(&held, 1);
            base_ += held.size;
            out_ = start_;
        }
        if (mode_.sync && !syncThread_.joinable()) startSyncThread();
        const Buffer lines{const_cast<char*>(p), n};
        writeBuffers(&lines, 1);
        base_ += n;
        count_ += count;
        return;
    }
    copyOut(p, n);
    count_ += count;
}

void StreamWriter::startThreads() {
    if (mode_.memory != 0) return;
    if (threaded_ && !thread_.joinable()) thread_ = std::thread([this] { run(); });
    if (mode_.sync && !syncThread_.joinable()) startSyncThread();
}

// The threads are started by the caller's thread: a thread's first allocation would reserve a
// heap of its own, and the threads that write allocate nothing.
void StreamWriter::startSyncThread() {
    syncThread_ = std::thread([this, fd = fd_] { runSync(fd); });
}

void StreamWriter::run() {
    for (;;) {
        Buffer batch[kBuffers];
        std::size_t count = 0;
        bool dropping;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
            if (queue_.empty()) return;
            for (const Buffer& b : queue_) batch[count++] = b;
            queue_.clear();
            dropping = dropping_;
        }
        if (!dropping) writeBuffers(batch, count);
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < count; ++i) free_.push_back(batch[i].data);
        }
        changed_.notify_all();
    }
}

void StreamWriter::requestSync() {
    {
        std::lock_guard lock(mutex_);
        syncWanted_ = true;
    }
    syncChanged_.notify_all();
}

void StreamWriter::runSync(int fd) {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            syncChanged_.wait(lock, [this] { return syncWanted_ || syncStopping_; });
            if (!syncWanted_) return;
            syncWanted_ = false;
        }
        if (::fdatasync(fd) != 0 && errno != EINVAL) {
            std::lock_guard lock(mutex_);
            if (syncError_ == 0) syncError_ = errno;
        }
    }
}

StreamWriter::Outcome StreamWriter::finish() {
    const Buffer last{start_, static_cast<std::size_t>(out_ - start_)};
    const std::uint64_t total = bytes();
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(last);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    } else {
        writeBuffers(&last, 1);
    }
    if (syncThread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            syncStopping_ = true;
        }
        syncChanged_.notify_all();
        syncThread_.join();
        if (error_ == 0) error_ = syncError_;
    }
    // The buffer stays where it is, so that bytes() and lines() still answer.
    base_ = total - static_cast<std::uint64_t>(out_ - start_);
    if (direct_) {
        setDirectFlag(fd_, false);
        direct_ = false;
    }
    return {error_, lost_ ? -1 : fd_, !lost_, total};
}

void StreamWriter::drop() {
    {
        std::lock_guard lock(mutex_);
        dropping_ = true;
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard lock(mutex_);
        syncStopping_ = true;
        syncWanted_ = false;
    }
    syncChanged_.notify_all();
    if (syncThread_.joinable()) syncThread_.join();
    lost_ = true;
}

// Full buffers waiting together go to the disk in one call: a larger direct write keeps more of
// the disk's queue busy.
void StreamWriter::writeBuffers(const Buffer* b, std::size_t count) {
    if (lost_) return;
    std::size_t first = 0;
    if (direct_ && count > 1 && written_ % kAlign == 0) {
        iovec parts[kBuffers];
        std::size_t total = 0;
        for (std::size_t i = 0; i < count; ++i) {
            parts[i] = {b[i].data, b[i].size};
            total += b[i].size;
        }
        const ssize_t w = retryInterrupted([&] { return ::writev(fd_, parts, static_cast<int>(count)); });
        if (w > 0) {
            written_ += static_cast<std::uint64_t>(w);
            std::size_t left = static_cast<std::size_t>(w);
            // Whatever the call did not take is written piece by piece, as one buffer would be.
            while (first < count && left >= b[first].size) left -= b[first++].size;
            if (first < count && left > 0) {
                Buffer rest{b[first].data + left, b[first].size - left};
                if (left % kAlign != 0) {
                    setDirectFlag(fd_, false);
                    direct_ = false;
                }
                writeBuffer(rest);
                ++first;
            }
            if (static_cast<std::size_t>(w) == total) afterWrite();
        }
    }
    for (; first < count; ++first) writeBuffer(b[first]);
}

void StreamWriter::afterWrite() {
    if (mode_.sync && written_ - synced_ >= kSyncStep) {
        synced_ = written_;
        requestSync();
    }
}

void StreamWriter::writeBuffer(const Buffer& b) {
    const char* p = b.data;
    std::size_t n = b.size;
    if (lost_ || n == 0) return;
    // Whole pages go past the page cache; the end of the last buffer, if it is no whole page,
    // with a plain write after them.
    if (direct_ && written_ % kAlign == 0) {
        const std::size_t whole = n / kAlign * kAlign;
        const std::uint64_t before = written_;
        if (whole > 0 && !writeAt(p, whole)) return;
        const std::size_t done = static_cast<std::size_t>(written_ - before);
        p += done;
        n -= done;
    }
    if (n > 0) {
        if (direct_) {
            setDirectFlag(fd_, false);
            direct_ = false;
        }
        if (!writeAt(p, n)) return;
    }
    afterWrite();
}

// Writes n bytes at the end of the file, past the page cache while direct_ holds. False once no
// file takes them any more.
bool StreamWriter::writeAt(const char* p, std::size_t n) {
    while (n > 0) {
        if (lost_) return false;
        const std::size_t size = direct_ ? n : std::min(n, kPlainWrite);
        const ssize_t w = retryInterrupted([&] { return ::write(fd_, p, size); });
        if (w < 0 && direct_ && errno == EINVAL) {
            // This file system takes no direct writes (a memory file system, say), or a limit cut
            // the write inside a page: plain writes from here.
            setDirectFlag(fd_, false);
            direct_ = false;
            continue;
        }
        if (w <= 0) {
            if (error_ == 0) error_ = w < 0 ? errno : ENOSPC;
            if (!switchToFallback()) {
                lost_ = true;
                return false;
            }
            continue;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
        written_ += static_cast<std::uint64_t>(w);
        if (direct_ && static_cast<std::size_t>(w) % kAlign != 0) {
            setDirectFlag(fd_, false);
            direct_ = false;
        }
    }
    return true;
}

// The file refused a write: the bytes written so far are copied to the fallback's file, and the
// writing goes on there.
bool StreamWriter::switchToFallback() {
    if (!fallback_) return false;
    Fallback fallback = std::move(fallback_);
    fallback_ = nullptr;
    const int to = fallback();
    if (to < 0) return false;
    if (direct_) {
        setDirectFlag(fd_, false);
        direct_ = false;
    }
    std::vector<char>& buffer = copyBuffer_;
    for (std::uint64_t at = 0; at < written_;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), written_ - at));
        const ssize_t r =
            retryInterrupted([&] { return ::pread(fd_, buffer.data(), want, static_cast<off_t>(at)); });
        if (r <= 0) return false;
        for (std::size_t done = 0; done < static_cast<std::size_t>(r);) {
            const ssize_t w = retryInterrupted(
                [&] { return ::write(to, buffer.data() + done, static_cast<std::size_t>(r) - done); });
            if (w <= 0) return false;
            done += static_cast<std::size_t>(w);
        }
        at += static_cast<std::uint64_t>(r);
    }
    fd_ = to;
    // The fallback only keeps the bytes for a view: it needs no sync.
    mode_.sync = false;
    return true;
}

}  // namespace tidex

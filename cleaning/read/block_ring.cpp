// SPDX-License-Identifier: MIT
#include "cleaning/read/block_ring.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "cleaning/read/page_memory.h"
#include "cleaning/system_calls.h"

namespace tidex {
namespace {

constexpr std::size_t kStackBytes = 1u << 20;

}  // namespace

BlockRing::BlockRing(int fd, std::uint64_t from, std::uint64_t end, std::size_t blockBytes, std::size_t before,
                     unsigned workers, unsigned slots, Work work, const std::atomic<bool>* stop)
    : fd_(fd),
      from_(from),
      end_(std::max(from, end)),
      blockBytes_(std::max<std::size_t>(blockBytes, 1)),
      before_(before),
      blocks_((end_ - from_ + blockBytes_ - 1) / blockBytes_),
      work_(std::move(work)),
      stop_(stop) {
    start(workers, slots);
}

BlockRing::BlockRing(const Stream& stream, std::size_t blockBytes, std::size_t before, unsigned workers,
                     unsigned slots, Work work, const std::atomic<bool>* stop)
    : fd_(stream.fd),
      from_(stream.from),
      end_(stream.from),
      blockBytes_(std::max<std::size_t>(blockBytes, 1)),
      before_(before),
      blocks_(std::numeric_limits<std::uint64_t>::max()),
      work_(std::move(work)),
      stop_(stop),
      stream_(true),
      buffered_(stream.buffered, stream.bufferedBytes),
      ended_(stream.ended),
      nextOffset_(stream.from) {
    carry_.resize(before_);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "cannot make an event");
    try {
        start(workers, slots);
    } catch (...) {
        ::close(wake_);
        throw;
    }
}

void BlockRing::start(unsigned workers, unsigned slots) {
    slots = std::max(slots, 1u);
    // The bytes before, the block, the byte after it and the padding; the block's data starts
    // on a page boundary when `before` is whole pages.
    const std::size_t bytes = roundToPages(before_ + blockBytes_ + 1 + kPadding);
    memory_.reserve(slots);
    try {
        for (unsigned i = 0; i < slots; ++i) memory_.push_back(allocatePages(bytes));
    } catch (...) {
        for (char* m : memory_) std::free(m);
        throw;
    }
    slots_.resize(slots);
    ready_.assign(slots, false);
    // A worker's first allocation would reserve a heap of its own, tens of megabytes of address
    // space: the workers allocate nothing, and are started here.
    threads_.reserve(workers);
    // A worker needs little stack: a small one keeps the address space of several of them small.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackBytes);
    int failed = 0;
    for (unsigned i = 0; i < std::max(workers, 1u) && failed == 0; ++i) {
        pthread_t t;
        failed = pthread_create(
            &t, &attr,
            [](void* ring) -> void* {
                static_cast<BlockRing*>(ring)->run();
                return nullptr;
            },
            this);
        if (failed == 0) threads_.push_back(t);
    }
    pthread_attr_destroy(&attr);
    if (failed != 0) {
        // No room for another thread, say: those started stop before they read.
        stopAll();
        throw std::system_error(failed, std::generic_category(), "cannot start a thread");
    }
}

BlockRing::~BlockRing() {
    stopAll();
    if (wake_ >= 0) ::close(wake_);
}

void BlockRing::stopAll() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (wake_ >= 0) {
        // A worker waiting for a stream that has nothing to read wakes up to stop.
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }
    for (pthread_t t : threads_) pthread_join(t, nullptr);
    threads_.clear();
    for (char* m : memory_) std::free(m);
    memory_.clear();
}

void BlockRing::run() {
    for (;;) {
        std::uint64_t index;
        {
            std::unique_lock lock(mutex_);
            // A stream is read by one worker at a time, in order.
            changed_.wait(lock, [this] {
                return stopping_ || toRead_ >= blocks_ || (toRead_ < toTake_ + slots_.size() && !reading_);
            });
            if (stopping_ || toRead_ >= blocks_) return;
            index = toRead_++;
            reading_ = stream_;
        }
        const unsigned slot = static_cast<unsigned>(index % slots_.size());
        Block& b = slots_[slot];
        b = Block();
        b.index = index;
        b.slot = slot;
        b.data = memory_[slot] + before_;
        if (stream_) {
            readNext(b);
            {
                std::lock_guard lock(mutex_);
                reading_ = false;
                if (b.last) blocks_ = index + 1;
            }
            changed_.notify_all();
        } else {
            b.offset = from_ + index * blockBytes_;
            b.size = static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes_, end_ - b.offset));
            b.before = static_cast<std::size_t>(std::min<std::uint64_t>(before_, b.offset - from_));
            b.last = index + 1 == blocks_;
            if (stop_ != nullptr && stop_->load(std::memory_order_relaxed))
                b.error = ECANCELED;
            else
                read(b);
        }
        work_(b);
        {
            std::lock_guard lock(mutex_);
            ready_[slot] = true;
        }
        changed_.notify_all();
    }
}

void BlockRing::read(Block& b) const {
    char* at = b.data - b.before;
    const std::size_t wanted = b.before + b.size + (b.last ? 0 : 1);
    std::size_t got = 0;
    while (got < wanted) {
        const ssize_t n = retryInterrupted(
            [&] { return ::pread(fd_, at + got, wanted - got, static_cast<off_t>(b.offset - b.before + got)); });
        if (n < 0) {
            // Nothing of it is kept: a file's bytes need not have come in order.
            b.error = errno;
            b.size = b.after = 0;
            return;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < b.before + b.size) {
        // The file is shorter than it was: it ends here. Its reader finds out it changed.
        b.size = got > b.before ? got - b.before : 0;
        b.after = 0;
        b.last = true;
        return;
    }
    b.after = got - b.before - b.size;
    if (!b.last && b.after == 0) b.last = true;
}

bool BlockRing::waitForBytes() {
    pollfd polled[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return false;
        // A while at a time, for a cancel asked for while the stream is silent.
        const int n = ::poll(polled, 2, 100);
        if (n < 0 && errno != EINTR) return true;  // the read that follows tells why
        if (n <= 0) continue;
        if (polled[1].revents != 0) return false;
        if (polled[0].revents != 0) return true;
    }
}

void BlockRing::readNext(Block& b) {
    b.offset = nextOffset_;
    b.before = carried_;
    std::memcpy(b.data - carried_, carry_.data() + before_ - carried_, carried_);
    char* const d = b.data;
    const std::size_t wanted = blockBytes_ + 1;  // and the byte after the block
    std::size_t got = 0;
    if (hasAfter_) d[got++] = after_;
    const std::size_t taken = std::min(wanted - got, buffered_.size());
    std::memcpy(d + got, buffered_.data(), taken);
    buffered_.remove_prefix(taken);
    got += taken;
    while (got < wanted && !ended_) {
        if (!waitForBytes()) {
            b.error = ECANCELED;
            break;
        }
        const ssize_t n = retryInterrupted([&] { return ::read(fd_, d + got, wanted - got); });
        if (n < 0) {
            b.error = errno;
            break;
        }
        if (n == 0) ended_ = true;
        got += static_cast<std::size_t>(n);
    }
    hasAfter_ = got == wanted;
    if (hasAfter_) {
        b.size = blockBytes_;
        b.after = 1;
        after_ = d[blockBytes_];
    } else {
        b.size = got;
        b.after = 0;
    }
    // After a failure nothing more is read: the stream's place in it is lost.
    b.last = !hasAfter_ || b.error != 0;
    if (b.last) ended_ = true;
    // The last bytes read are the next block's `before`; kept here, since the work on this block
    // may change them in its slot.
    if (b.size >= before_) {
        std::memcpy(carry_.data(), d + b.size - before_, before_);
        carried_ = before_;
    } else {
        const std::size_t kept = std::min(carried_, before_ - b.size);
        std::memmove(carry_.data() + before_ - kept - b.size, carry_.data() + before_ - kept, kept);
        std::memcpy(carry_.data() + before_ - b.size, d, b.size);
        carried_ = kept + b.size;
    }
    nextOffset_ += b.size;
}

BlockRing::Block* BlockRing::next() {
    std::unique_lock lock(mutex_);
    // With every slot held the next block has nowhere to go.
    if (handed_ >= blocks_ || handed_ >= toTake_ + slots_.size()) return nullptr;
    const unsigned slot = static_cast<unsigned>(handed_ % slots_.size());
    // A stream may turn out to have ended before this block.
    changed_.wait(lock, [&] { return ready_[slot] || handed_ >= blocks_; });
    if (!ready_[slot]) return nullptr;
    ++handed_;
    return &slots_[slot];
}

void BlockRing::release() {
    {
        std::lock_guard lock(mutex_);
        if (toTake_ >= handed_) return;
        ready_[static_cast<std::size_t>(toTake_ % slots_.size())] = false;
        ++toTake_;
    }
    changed_.notify_all();
}

}  // namespace tidex

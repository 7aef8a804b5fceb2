// SPDX-License-Identifier: MIT
#include "cleaning/output/data_list.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "cleaning/output/line_ends.h"
#include "cleaning/system_calls.h"

namespace tidex {
namespace {

// The marking thread reads the file a megabyte at a time: its pages are then never part of this
// process, as they would be read through the list's mapping.
constexpr std::size_t kMarkingRead = 1u << 20;
// A mark not found because the file ended before it.
constexpr std::uint64_t kNoMark = ~std::uint64_t{0};

}  // namespace

// The marks of a shown file and the thread that finds them. Only the thread writes marks; it
// publishes how many it has found through `found`, and a reader reads no mark past that.
struct DataList::Marking {
    std::unique_ptr<std::uint64_t[]> marks;  // where the lines 0, 32, 64 ... start
    std::size_t size = 0;                    // how many marks the lines have
    std::unique_ptr<char[]> buffer;          // made here: the thread allocates nothing
    std::atomic<std::size_t> found{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;  // under mutex: the thread will find no more
    std::thread thread;

    ~Marking() {
        stop.store(true, std::memory_order_relaxed);
        if (thread.joinable()) thread.join();
    }

    void run(int fd, std::uint64_t bytes);
    void publish(std::size_t k, bool last) {
        found.store(k, std::memory_order_release);
        {
            std::lock_guard lock(mutex);
            if (last) ended = true;
        }
        changed.notify_all();
    }
    // Blocks until mark k is found or will never be.
    bool wait(std::size_t k) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return found.load(std::memory_order_acquire) > k || ended; });
        return found.load(std::memory_order_acquire) > k;
    }
};

// Line 32 k starts after the file's (32 k)th LF.
void DataList::Marking::run(int fd, std::uint64_t bytes) {
    using line_ends::countIn64;
    using line_ends::lineEndsIn64;
    std::size_t k = found.load(std::memory_order_relaxed);
    std::uint64_t next = k * kMarkStride;  // the LFs before the line marked next
    std::uint64_t seen = 0;                // the LFs before the chunk
    for (std::uint64_t pos = 0; k < size && pos < bytes && !stop.load(std::memory_order_relaxed);) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kMarkingRead, bytes - pos));
        const ssize_t r =
            retryInterrupted([&] { return ::pread(fd, buffer.get(), want, static_cast<off_t>(pos)); });
        // Cut short by another program: the lines past its end are gone.
        if (r <= 0) break;
        const char* p = buffer.get();
        const std::size_t n = static_cast<std::size_t>(r);
        std::size_t j = 0;
        for (; j + 64 <= n && k < size; j += 64) {
            const unsigned c = countIn64(p + j);
            if (seen + c >= next) {
                const std::uint64_t lf = lineEndsIn64(p + j);
                do {
                    // The (next - seen)th LF of the chunk: its lowest bits cleared up to it.
                    std::uint64_t m = lf;
                    for (std::uint64_t skip = next - seen - 1; skip > 0; --skip) m &= m - 1;
                    marks[k++] = pos + j + static_cast<std::uint64_t>(std::countr_zero(m)) + 1;
                    next += kMarkStride;
                } while (k < size && seen + c >= next);
            }
            seen += c;
        }
        for (; j < n && k < size; ++j)
            if (p[j] == '\n' && ++seen == next) {
                marks[k++] = pos + j + 1;
                next += kMarkStride;
            }
        pos += n;
        publish(k, false);
    }
    publish(k, true);
}

DataList::DataList() = default;

DataList::DataList(DataList&& other) noexcept {
    *this = std::move(other);
}

DataList& DataList::operator=(DataList&& other) noexcept {
    if (this != &other) {
        release();
        memory_ = std::move(other.memory_);
        other.memory_.clear();
        map_ = std::exchange(other.map_, nullptr);
        mapSize_ = std::exchange(other.mapSize_, 0);
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
        count_ = std::exchange(other.count_, 0);
        marks_ = std::move(other.marks_);
        other.marks_.clear();
        marking_ = std::move(other.marking_);
    }
    return *this;
}

DataList::~DataList() {
    release();
}

void DataList::release() {
    // The marking thread reads fd: it goes first.
    marking_.reset();
    if (map_ != nullptr) ::munmap(map_, mapSize_);
    map_ = nullptr;
    mapSize_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void DataList::clear() {
    release();
    memory_.clear();
    // A list of many lines gives its memory back; a small one keeps it for the next pass.
    if (memory_.capacity() > (64u << 20)) memory_.shrink_to_fit();
    size_ = 0;
    count_ = 0;
    marks_.clear();
}

void DataList::append(std::string_view line) {
    if (map_ != nullptr && !intact()) clear();
    if (map_ != nullptr) {
        takeFoundMarks();
        std::string copy(bytes());
        release();
        memory_ = std::move(copy);
    }
    if (count_ % kMarkStride == 0) marks_.push_back(size_);
    memory_.append(line);
    memory_.append("\r\n");
    size_ = memory_.size();
    ++count_;
}

bool DataList::showFile(int fd, std::uint64_t bytes, std::size_t count) {
    clear();
    fd_ = fd;
    if (bytes == 0) return count == 0;
    void* p = ::mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        release();
        return false;
    }
    map_ = p;
    mapSize_ = static_cast<std::size_t>(bytes);
    if (count > 0) {
        try {
            auto m = std::make_unique<Marking>();
            m->size = (count + kMarkStride - 1) / kMarkStride;
            m->marks.reset(new std::uint64_t[m->size]);
            m->buffer.reset(new char[kMarkingRead]);
            // The first line starts the file: the list's first screen needs no reading at all.
            m->marks[0] = 0;
            m->found.store(1, std::memory_order_relaxed);
            m->thread = std::thread([m = m.get(), fd, bytes] { m->run(fd, bytes); });
            marking_ = std::move(m);
        } catch (const std::exception&) {
            // No memory, or no thread, for the marks.
            release();
            return false;
        }
    }
    size_ = mapSize_;
    count_ = count;
    return true;
}

// The marks found so far become the list's own, and the thread goes: for a list that is taken
// into memory. Only a file cut short leaves marks unfound, and such a list is not kept.
void DataList::takeFoundMarks() {
    if (!marking_) return;
    Marking& m = *marking_;
    m.wait(m.size - 1);
    marks_.assign(m.marks.get(), m.marks.get() + m.found.load(std::memory_order_acquire));
    marking_.reset();
}

std::uint64_t DataList::mark(std::size_t k) const {
    if (!marking_) return marks_[k];
    Marking& m = *marking_;
    if (k >= m.found.load(std::memory_order_acquire) && !m.wait(k)) return kNoMark;
    return m.marks[k];
}

bool DataList::intact() const {
    if (fd_ < 0) return true;
    struct stat st {};
    return ::fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= size_;
}

void DataList::releasePages(std::size_t from, std::size_t to) const {
    // Only a file's pages come back as they were: in a list in memory the same call would zero them.
    if (map_ == nullptr || from >= to) return;
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t first = from / page * page;
    const std::size_t last = to >= mapSize_ ? mapSize_ : to / page * page;
    if (last <= first) return;
    // The mapping is read-only and shared, so its pages are the file's and nothing is lost.
    ::madvise(static_cast<char*>(map_) + first, last - first, MADV_DONTNEED);
}

std::string_view DataList::at(std::size_t i) const {
    const std::uint64_t from = mark(i / kMarkStride);
    if (from == kNoMark) return {};
    const char* base = data();
    const char* p = base + from;
    const char* end = base + size_;
    for (std::size_t skip = i % kMarkStride; skip > 0; --skip)
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))) + 1;
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    return {p, static_cast<std::size_t>(lf - 1 - p)};
}

}  // namespace tidex

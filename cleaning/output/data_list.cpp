// SPDX-License-Identifier: MIT
#include "cleaning/output/data_list.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <utility>

namespace tidex {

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
        runs_ = std::move(other.runs_);
        other.runs_.clear();
    }
    return *this;
}

DataList::~DataList() {
    release();
}

void DataList::release() {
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
    runs_.clear();
}

void DataList::append(std::string_view line) {
    if (map_ != nullptr && !intact()) clear();
    if (map_ != nullptr) {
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

bool DataList::showFile(int fd, std::uint64_t bytes, std::size_t count, std::vector<std::uint64_t> marks,
                        std::vector<MarkRun> runs) {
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
    size_ = mapSize_;
    count_ = count;
    marks_ = std::move(marks);
    runs_ = std::move(runs);
    return true;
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

// The start of the marked line nearest before line i, and in skip how many lines on i is.
const char* DataList::markedLine(std::size_t i, std::size_t& skip) const {
    if (runs_.empty()) {
        skip = i % kMarkStride;
        return data() + marks_[i / kMarkStride];
    }
    auto run = std::upper_bound(runs_.begin(), runs_.end(), i,
                                [](std::size_t line, const MarkRun& r) { return line < r.line; });
    // The first run starts at line 0, so some run holds i; one with no mark yet gives way to the
    // run before it.
    std::size_t end = run == runs_.end() ? marks_.size() : run->mark;
    --run;
    while (run->mark == end && run != runs_.begin()) --run;
    const std::size_t k =
        std::min(static_cast<std::size_t>((i - run->line) / kMarkStride), end - run->mark - 1);
    skip = static_cast<std::size_t>(i - run->line - k * kMarkStride);
    return data() + marks_[run->mark + k];
}

std::string_view DataList::at(std::size_t i) const {
    const char* base = data();
    std::size_t skip = 0;
    const char* p = markedLine(i, skip);
    const char* end = base + size_;
    for (; skip > 0; --skip)
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))) + 1;
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    return {p, static_cast<std::size_t>(lf - 1 - p)};
}

}  // namespace tidex

#include "cleaning/data_list.h"

#include <cstdlib>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tidex {
namespace {

constexpr std::size_t kHugePage = 2u << 20;
// A list larger than this gives its memory back when emptied; a smaller one keeps it for reuse.
constexpr std::size_t kKeepOnClear = 64u << 20;

std::size_t roundUp(std::size_t n, std::size_t to) {
    return (n + to - 1) / to * to;
}

#if defined(__linux__)
// The list's buffer is mapped directly: growing it remaps pages instead of copying them, and
// huge pages cut the page faults of filling hundreds of megabytes roughly by the factor 512.
char* mapBytes(std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, bytes, MADV_HUGEPAGE);
    return static_cast<char*>(p);
}
char* remapBytes(char* old, std::size_t oldBytes, std::size_t bytes) {
    void* p = ::mremap(old, oldBytes, bytes, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, bytes, MADV_HUGEPAGE);
    return static_cast<char*>(p);
}
void unmapBytes(char* p, std::size_t bytes) {
    ::munmap(p, bytes);
}
#else
char* mapBytes(std::size_t bytes) {
    void* p = std::malloc(bytes);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<char*>(p);
}
char* remapBytes(char* old, std::size_t, std::size_t bytes) {
    void* p = std::realloc(old, bytes);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<char*>(p);
}
void unmapBytes(char* p, std::size_t) {
    std::free(p);
}
#endif

}  // namespace

DataList::DataList(DataList&& other) noexcept {
    *this = std::move(other);
}

DataList& DataList::operator=(DataList&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        count_ = std::exchange(other.count_, 0);
        marks_ = std::move(other.marks_);
        other.marks_.clear();
    }
    return *this;
}

DataList::~DataList() {
    release();
}

void DataList::release() {
    if (data_ != nullptr) unmapBytes(data_, capacity_);
    data_ = nullptr;
    capacity_ = 0;
}

void DataList::clear() {
    size_ = 0;
    count_ = 0;
    marks_.clear();
    if (capacity_ > kKeepOnClear) {
        release();
        marks_.shrink_to_fit();
    }
}

void DataList::reserveBytes(std::size_t bytes) {
    // Only a hint: when the memory cannot be had at once, the list grows as lines come.
    try {
        if (bytes + kSlack > capacity_) grow(bytes + kSlack - size_);
    } catch (const std::bad_alloc&) {
    }
}

void DataList::grow(std::size_t atLeast) {
    std::size_t wanted = size_ + atLeast;
    std::size_t next = capacity_ < kHugePage ? kHugePage : capacity_ + capacity_ / 2;
    if (next < wanted) next = wanted;
    next = roundUp(next, kHugePage);
    data_ = data_ == nullptr ? mapBytes(next) : remapBytes(data_, capacity_, next);
    capacity_ = next;
}

std::string_view DataList::at(std::size_t i) const {
    const char* p = data_ + marks_[i / kStride];
    const char* end = data_ + size_;
    for (std::size_t skip = i % kStride; skip > 0; --skip)
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))) + 1;
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    return {p, static_cast<std::size_t>(lf - 1 - p)};
}

}  // namespace tidex

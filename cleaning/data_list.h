#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace tidex {

// The ordered lines a cleaning keeps: exactly what is written to the output, and what the window
// shows. A drawing can keep tens of millions of lines, so they are not separate strings: the
// lines sit in one byte buffer, each followed by CR LF (the buffer *is* the output file's bytes),
// and the list remembers where every 32nd line starts. Reading a line walks at most 31 line ends
// from its mark, so an index costs a quarter of a byte per line.
//
// Lines hold no CR or LF of their own; the line reader never yields one.
class DataList {
public:
    DataList() = default;
    DataList(const DataList&) = delete;
    DataList& operator=(const DataList&) = delete;
    DataList(DataList&& other) noexcept;
    DataList& operator=(DataList&& other) noexcept;
    ~DataList();

    void clear();
    // Makes room for this many bytes of lines without growing again (a hint; never shrinks).
    void reserveBytes(std::size_t bytes);

    void append(std::string_view line) {
        prepare(line.size());
        std::memcpy(data_ + size_, line.data(), line.size());
        finish(line.size());
    }

    // As append(), for a line whose bytes are followed by at least kReadAhead readable bytes:
    // a short line is then copied with one fixed-size move.
    static constexpr std::size_t kReadAhead = 16;
    void appendPadded(std::string_view line) {
        prepare(line.size());
        if (line.size() <= kReadAhead)
            std::memcpy(data_ + size_, line.data(), kReadAhead);
        else
            std::memcpy(data_ + size_, line.data(), line.size());
        finish(line.size());
    }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // The line at index i, which must be below size(). Valid until the list changes.
    std::string_view at(std::size_t i) const;
    // Every line followed by CR LF, in order.
    std::string_view bytes() const { return {data_, size_}; }

private:
    static constexpr std::size_t kStride = 32;
    // Room always kept past the end, so fixed-size copies never run over the buffer.
    static constexpr std::size_t kSlack = 64;

    void prepare(std::size_t length) {
        if ((count_ & (kStride - 1)) == 0) marks_.push_back(size_);
        if (capacity_ - size_ < length + 2 + kSlack) grow(length + 2 + kSlack);
    }
    void finish(std::size_t length) {
        data_[size_ + length] = '\r';
        data_[size_ + length + 1] = '\n';
        size_ += length + 2;
        ++count_;
    }
    void grow(std::size_t atLeast);
    void release();

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t count_ = 0;
    std::vector<std::uint64_t> marks_;
};

} // namespace tidex

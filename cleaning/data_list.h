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
    // Makes room for this many bytes of lines without growing again (a hint: it never shrinks
    // the list, and does nothing when that much memory cannot be had).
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

    // Appends many lines in a row, as appendPadded() does, with the list's end kept in registers:
    // through the list itself every copied byte could alias its members, so they would be read
    // back from memory on every line. commit() brings the list up to date; it must come before
    // the list is used otherwise (also before anything that may throw), and only the appender
    // may change the list meanwhile. A plain local object on purpose, with no destructor, so
    // that the compiler can keep all of it in registers.
    class Appender {
      public:
        explicit Appender(DataList& list) : list_(&list), out_(list.data_ + list.size_), count_(list.count_) {
            setRoom();
        }

        void appendPadded(std::string_view line) {
            const std::size_t n = line.size();
            if ((count_ & (kStride - 1)) == 0)
                list_->marks_.push_back(static_cast<std::uint64_t>(out_ - list_->data_));
            if (static_cast<std::size_t>(room_ - out_) < n + 2) grow(n + 2);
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
        void append(std::string_view line) {
            commit();
            list_->append(line);
            out_ = list_->data_ + list_->size_;
            count_ = list_->count_;
            setRoom();
        }
        void commit() {
            list_->size_ = static_cast<std::size_t>(out_ - list_->data_);
            list_->count_ = count_;
        }

      private:
        // The slack past the end stays free for the fixed-size moves.
        void setRoom() {
            room_ = list_->capacity_ > kSlack ? list_->data_ + (list_->capacity_ - kSlack) : list_->data_;
        }
        void grow(std::size_t atLeast) {
            commit();
            list_->grow(atLeast + kSlack);
            out_ = list_->data_ + list_->size_;
            setRoom();
        }

        DataList* list_;
        char* out_;
        char* room_ = nullptr;
        std::size_t count_;
    };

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

}  // namespace tidex

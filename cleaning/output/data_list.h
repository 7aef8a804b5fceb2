// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tidex {

// The ordered lines a cleaning kept: exactly what was written to the output, and what the window
// shows. A drawing can keep tens of millions of lines, so the list holds none of them itself: it
// is a view of the written file (mapped, so only the pages looked at are read) and remembers where
// every 32nd line starts. Reading a line walks at most 31 line ends from its mark, so an index
// costs a quarter of a byte per line. Every line is followed by CR LF: the list's bytes are the
// output file's.
//
// A list shown from a file finds its marks itself, on a thread of its own that reads the file
// once, so that a cleaning pays nothing for them and the list is shown at once: its first lines
// are marked from the start, and a line further on that is asked for before the thread has come
// to it waits for it (less than a tenth of a second at most for the 450 MB of two million faces).
//
// Lines hold no CR or LF of their own; the line reader never yields one.
class DataList {
  public:
    DataList();
    DataList(const DataList&) = delete;
    DataList& operator=(const DataList&) = delete;
    DataList(DataList&& other) noexcept;
    DataList& operator=(DataList&& other) noexcept;
    ~DataList();

    void clear();

    // A test seam: builds a small list in memory, line by line, for tests of what shows a list,
    // which then need no cleaning to fill one. A cleaning fills a list through showFile() only. A
    // list that views a file takes its lines into memory first.
    void append(std::string_view line);
    // Every kMarkStride-th line's start is marked, so that any line is found by walking at most
    // kMarkStride - 1 line ends.
    static constexpr std::size_t kMarkStride = 32;

    // Shows the first `bytes` bytes of the file fd, which hold `count` lines; the list finds their
    // marks itself (see above). The list owns fd from here on (also when it fails). False, and the
    // list empty, when the file cannot be mapped or the thread that marks it cannot be had.
    bool showFile(int fd, std::uint64_t bytes, std::size_t count);

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // The line at index i, which must be below size(). Valid until the list changes. Empty when
    // the file has been cut short before its marks were found up to it.
    std::string_view at(std::size_t i) const;

    // Every line followed by CR LF, in order.
    std::string_view bytes() const { return {data(), size_}; }
    // False when another program has cut the viewed file short since: reading past its new end
    // would fault, so a caller that shows the list looks here first.
    bool intact() const;
    // Lets the system take back the pages that hold bytes [from, to) of a viewed file, but for the
    // page that holds `to` (a reader is still in it), or up to the end when `to` is the end. A
    // reader that passes over a large list once calls this behind it, so that the list's pages do
    // not stay resident in this process; they are read again from the file (or the system's cache
    // of it) when looked at next. Nothing changes for a list in memory.
    void releasePages(std::size_t from, std::size_t to) const;

  private:
    struct Marking;

    const char* data() const { return map_ != nullptr ? static_cast<const char*>(map_) : memory_.data(); }
    void release();
    std::uint64_t mark(std::size_t k) const;
    void takeFoundMarks();

    std::string memory_;
    void* map_ = nullptr;
    std::size_t mapSize_ = 0;
    int fd_ = -1;
    std::size_t size_ = 0;
    std::size_t count_ = 0;
    std::vector<std::uint64_t> marks_;
    // The marks of a shown file, while and after its thread finds them.
    std::unique_ptr<Marking> marking_;
};

}  // namespace tidex

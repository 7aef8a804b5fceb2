// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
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
// A block cleaned on another thread marks its own lines 0, 32, 64 ... before anyone knows which
// line of the whole it starts at; its marks are taken as they are, as a run of marks of its own
// (MarkRun). Where runs are kept, the lines after a block's last mark up to the next 32nd line of
// the whole are walked to from that mark: at most 63 line ends, for those few lines.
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

    // A test seam: builds a small list in memory, line by line, for tests of what shows a list,
    // which then need no cleaning to fill one. A cleaning fills a list through showFile() only. A
    // list that views a file takes its lines into memory first.
    void append(std::string_view line);
    // Every kMarkStride-th line's start is marked, so that any line is found by walking at most
    // kMarkStride - 1 line ends; the streaming writer keeps its marks at the same stride.
    static constexpr std::size_t kMarkStride = 32;
    // From line `line` on, marks[mark] onwards mark the lines line, line + 32, line + 64 ..., up to
    // the next run's first mark. No runs: one run from line 0.
    struct MarkRun {
        std::uint64_t line = 0;
        std::size_t mark = 0;
        bool operator==(const MarkRun&) const = default;
    };

    // Shows the first `bytes` bytes of the file fd, which hold `count` lines and in which
    // marks[k] is where line 32 k starts (or, with runs, where the runs say). The list owns fd from
    // here on (also when it fails). False, and the list empty, when the file cannot be mapped.
    bool showFile(int fd, std::uint64_t bytes, std::size_t count, std::vector<std::uint64_t> marks,
                  std::vector<MarkRun> runs = {});

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // The line at index i, which must be below size(). Valid until the list changes.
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
    const char* data() const { return map_ != nullptr ? static_cast<const char*>(map_) : memory_.data(); }
    void release();
    const char* markedLine(std::size_t i, std::size_t& skip) const;

    std::string memory_;
    void* map_ = nullptr;
    std::size_t mapSize_ = 0;
    int fd_ = -1;
    std::size_t size_ = 0;
    std::size_t count_ = 0;
    std::vector<std::uint64_t> marks_;
    std::vector<MarkRun> runs_;
};

}  // namespace tidex

// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tidex::cli {

// One line on standard error that says how far a long run has come, redrawn in place and wiped
// before anything else is printed, so result lines and messages never mix with it.
class ProgressLine {
  public:
    explicit ProgressLine(std::FILE* to) : to_(to) {}

    // Redraws the line at most ten times a second. size is 0 when the inputs' size is not known.
    void update(std::uint64_t read, std::uint64_t size, std::size_t filesDone, std::size_t files);
    // Wipes the line, so the terminal looks as if it had never been there.
    void clear();

    // The line's text, without its carriage return.
    static std::string text(std::uint64_t read, std::uint64_t size, std::size_t filesDone, std::size_t files);

  private:
    std::FILE* to_;
    std::size_t shownWidth_ = 0;
    std::uint64_t lastDraw_ = 0;  // milliseconds on the steady clock
    std::string shown_;
};

}  // namespace tidex::cli

// SPDX-License-Identifier: MIT
#include "cli/progress_line.h"

#include <chrono>

namespace tidex::cli {
namespace {

// Whole mebibytes, with a tenth below ten so a small input does not sit at 0 MiB.
std::string mebibytes(std::uint64_t bytes) {
    if (bytes >= (10u << 20)) return std::to_string((bytes + (1u << 19)) >> 20) + " MiB";
    const std::uint64_t tenths = (bytes * 10 + (1u << 19)) >> 20;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB";
}

std::uint64_t nowMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

std::string ProgressLine::text(std::uint64_t read, std::uint64_t size, std::size_t filesDone,
                               std::size_t files) {
    // A file that grew while it was read counts as its size said.
    if (size > 0 && read > size) read = size;
    std::string line = "tidex-clean: " + mebibytes(read);
    if (size > 0) {
        line += " of " + mebibytes(size) + " read (" + std::to_string(read * 100 / size) + "%)";
    } else {
        line += " read";
    }
    if (files > 1) line += ", " + std::to_string(filesDone) + " of " + std::to_string(files) + " files done";
    return line;
}

void ProgressLine::update(std::uint64_t read, std::uint64_t size, std::size_t filesDone, std::size_t files) {
    const std::uint64_t now = nowMs();
    if (shownWidth_ != 0 && now - lastDraw_ < 100) return;
    std::string line = text(read, size, filesDone, files);
    if (line == shown_) return;
    lastDraw_ = now;
    // Spaces cover what a longer line left; a terminal escape would be garbage in a log file.
    std::string padded = line;
    if (padded.size() < shownWidth_) padded.append(shownWidth_ - padded.size(), ' ');
    std::fprintf(to_, "\r%s", padded.c_str());
    std::fflush(to_);
    shownWidth_ = line.size();
    shown_ = std::move(line);
}

void ProgressLine::clear() {
    if (shownWidth_ == 0) return;
    std::fprintf(to_, "\r%s\r", std::string(shownWidth_, ' ').c_str());
    std::fflush(to_);
    shownWidth_ = 0;
    shown_.clear();
}

}  // namespace tidex::cli

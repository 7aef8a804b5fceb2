// SPDX-License-Identifier: MIT
// The drawing reader on a first line near the longest a drawing may have, run on by the fuzzed
// bytes: a line up to that length always reads, whole and trimmed; one more than a block past it
// is always refused as no drawing; whatever follows reads as the obvious line splitter reads it.
// The first two bytes set the length of the run of filler, within two blocks either side of the
// limit in steps of a kilobyte, so the limit, the blocks' ends and the fuzzed line end meet in
// every way.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cleaning/read/line_reader.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr std::size_t kReaderBlock = 1u << 20;  // the reader's block size

const std::string& fillerBlock() {
    static const std::string block(kReaderBlock, 'z');
    return block;
}

// The filler and then the input, without building the file in memory first. Most inputs keep
// the filler's length of the one before, and then only the input after it is written again.
TIDEX_UNCOVERED void writeDrawing(const std::string& path, std::size_t filler, std::string_view input) {
    static std::size_t written = 0;  // the filler the file holds now
    if (written == filler && ::truncate(path.c_str(), static_cast<off_t>(filler)) == 0) {
        std::FILE* f = std::fopen(path.c_str(), "ab");
        if (f == nullptr) std::abort();
        if (std::fwrite(input.data(), 1, input.size(), f) != input.size() || std::fclose(f) != 0)
            std::abort();
        return;
    }
    written = 0;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    for (std::size_t left = filler; left > 0;) {
        const std::size_t n = std::min(left, kReaderBlock);
        if (std::fwrite(fillerBlock().data(), 1, n, f) != n) std::abort();
        left -= n;
    }
    if (std::fwrite(input.data(), 1, input.size(), f) != input.size() || std::fclose(f) != 0) std::abort();
    written = filler;
}

// A block at a time: compared byte by byte, the 64 million compares were most of a run's time.
TIDEX_UNCOVERED bool allFiller(std::string_view s) {
    for (std::size_t at = 0; at < s.size(); at += kReaderBlock) {
        const std::size_t n = std::min(s.size() - at, kReaderBlock);
        if (std::memcmp(s.data() + at, fillerBlock().data(), n) != 0) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tidex;
    if (size < 2) return 0;
    const std::size_t steps = ((std::size_t{data[0]} << 8) | data[1]) % 4097;
    const std::size_t filler = LineReader::kMaxLine - 2 * kReaderBlock + steps * 1024;
    const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);

    // The first line: the filler, then the input up to its first line end; the lines after it.
    std::size_t firstEnd = input.find_first_of("\r\n");
    if (firstEnd == std::string_view::npos) firstEnd = input.size();
    const std::string_view tail = input.substr(0, firstEnd);
    std::size_t kept = tail.size();
    while (kept > 0 && isBlank(tail[kept - 1])) --kept;  // the filler holds no blanks to trim
    const std::size_t rawLength = filler + tail.size();
    std::size_t restAt = firstEnd;
    if (restAt < input.size()) restAt += input.compare(restAt, 2, "\r\n") == 0 ? 2 : 1;
    // Past the first line, a byte order mark is a line's bytes like any others.
    const std::vector<std::string> rest = fuzz::referenceLines(input.substr(restAt), false);

    const std::string path = fuzz::scratchFile("drawing.dxf");
    writeDrawing(path, filler, input);
    LineReader reader;
    Status opened = reader.open(path);
    FUZZ_CHECK(opened.ok(), opened.toString());

    std::string_view line;
    const bool read = reader.next(line);
    if (!read) {
        FUZZ_CHECK(rawLength > LineReader::kMaxLine, "a line of " + std::to_string(rawLength) +
                                                         " bytes was refused: " + reader.status().toString());
        FUZZ_CHECK(reader.status().kind() == Status::Kind::NotDxf, reader.status().toString());
        return 0;
    }
    FUZZ_CHECK(
        rawLength <= LineReader::kMaxLine + kReaderBlock,
        "a line " + std::to_string(rawLength - LineReader::kMaxLine) + " bytes past the limit was read");
    FUZZ_CHECK(line.size() == filler + kept, "the first line has " + std::to_string(line.size()) + " bytes");
    FUZZ_CHECK(line.substr(filler) == tail.substr(0, kept),
               "the first line ends in " + fuzz::describe(line.substr(filler)));
    FUZZ_CHECK(allFiller(line.substr(0, filler)), "the filler changed");

    std::size_t got = 0;
    while (reader.next(line)) {
        FUZZ_CHECK(got < rest.size(), "more lines than the input holds: " + fuzz::describe(line));
        FUZZ_CHECK(line == rest[got], "line " + std::to_string(got + 2) + " read as \"" +
                                          fuzz::describe(line) + "\", expected \"" +
                                          fuzz::describe(rest[got]) + "\"");
        ++got;
    }
    FUZZ_CHECK(reader.status().ok(), reader.status().toString());
    FUZZ_CHECK(got == rest.size(),
               "read " + std::to_string(got) + " lines after the first of " + std::to_string(rest.size()));
    return 0;
}

// SPDX-License-Identifier: MIT
// The drawing reader against the obvious line splitter and the obvious binary decoder: the same
// lines, the same count, every line with its read-ahead bytes readable, and a binary drawing that
// cannot be decoded failing for the same reason on the same line. The first byte chooses where the
// input sits in the file, so the reader's block boundary falls inside the fuzzed bytes or inside a
// line longer than the room kept for a cut line, and whether the input follows a binary sentinel
// (alone, or after a text group of about a block, with codes of one byte or of two).

#include <cstddef>
#include <cstdint>
#include <string>

#include "cleaning/read/line_reader.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr std::size_t kReaderBlock = 1u << 20;  // the reader's block size

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tidex;
    if (size < 3) return 0;
    // Layouts 0, 6 and 7 read the input as it is; 1 and 2 put it past a block-sized line; 3, 4
    // and 5 make it the groups of a binary drawing.
    const unsigned layout = data[0] & 7;
    const bool askAtEnd = (data[0] & 8) != 0;
    const std::size_t offset = ((std::size_t{data[1]} << 8) | data[2]) % 4096;
    std::string_view input(reinterpret_cast<const char*>(data) + 3, size - 3);

    std::string text;
    if (layout == 1) {
        // A line that fills the first block up to `offset` bytes before its end.
        text.assign(kReaderBlock - offset - 1, 'x');
        text += '\n';
    } else if (layout == 2) {
        // A line that runs across the first block into the input.
        text = "a\n";
        text.append(kReaderBlock + offset, 'y');
    } else if (layout == 3) {
        text = fuzz::kBinarySentinel;
    } else if (layout == 4 || layout == 5) {
        // The input's groups after a text value that ends `offset` bytes before a block's end.
        text = fuzz::kBinarySentinel;
        if (layout == 5)
            text.append("\0\0SECTION\0\x01\0", 12);
        else
            text += '\x01';
        text.append(kReaderBlock - offset, 'z');
        text += '\0';
    }
    text += input;

    const std::string path = fuzz::scratchFile("drawing.dxf");
    fuzz::writeFile(path, text);

    LineReader reader;
    Status opened = reader.open(path);
    FUZZ_CHECK(opened.ok(), opened.toString());

    fuzz::BinaryLines expected;
    if (fuzz::startsAsBinaryDrawing(text))
        expected = fuzz::referenceBinaryLines(text);
    else
        expected.lines = fuzz::referenceLines(text);
    const std::vector<std::string>& want = expected.lines;
    std::size_t got = 0;
    volatile char sink = 0;
    for (;;) {
        if (askAtEnd && reader.atEnd()) break;
        std::string_view line;
        if (!reader.next(line)) break;
        FUZZ_CHECK(got < want.size(), "more lines than the input holds: " + fuzz::describe(line));
        FUZZ_CHECK(line == want[got], "line " + std::to_string(got + 1) + " read as \"" +
                                          fuzz::describe(line) + "\", expected \"" +
                                          fuzz::describe(want[got]) + "\"");
        for (std::size_t i = 0; i < LineReader::kReadAhead; ++i)
            sink = static_cast<char>(sink ^ line.data()[i]);
        ++got;
        FUZZ_CHECK(reader.lineNumber() == got, "line number " + std::to_string(reader.lineNumber()));
    }
    if (expected.failure != Status::Kind::Ok) {
        FUZZ_CHECK(reader.status().kind() == expected.failure &&
                       reader.status().line() == expected.failureLine && !reader.status().message().empty(),
                   "expected a failure of kind " + std::to_string(static_cast<int>(expected.failure)) +
                       " on line " + std::to_string(expected.failureLine) + ", got \"" +
                       reader.status().toString() + "\"");
    } else {
        FUZZ_CHECK(reader.status().ok(), reader.status().toString());
    }
    FUZZ_CHECK(got == want.size(),
               "read " + std::to_string(got) + " lines of " + std::to_string(want.size()));
    FUZZ_CHECK(reader.atEnd(), "not at the end after the last line");
    std::string_view after;
    FUZZ_CHECK(!reader.next(after), "a line after the end");
    FUZZ_CHECK(reader.status().kind() == expected.failure, "the status changed after the end");
    return 0;
}

// SPDX-License-Identifier: MIT
#include "cleaning/read/line_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/reference_lines.h"
#include "tests/support/test_files.h"

namespace tidex {
namespace {

std::vector<std::string> readAll(const std::string& path, Status* status = nullptr) {
    LineReader reader;
    std::vector<std::string> lines;
    Status s = reader.open(path);
    if (status) *status = s;
    if (!s.ok()) return lines;
    std::string_view line;
    while (!reader.atEnd()) {
        EXPECT_TRUE(reader.next(line));
        lines.emplace_back(line);
        EXPECT_EQ(reader.lineNumber(), lines.size());
    }
    EXPECT_FALSE(reader.next(line));
    EXPECT_TRUE(reader.status().ok());
    return lines;
}

using test::referenceLines;

struct LineCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

// Test names already say which case ran; print just that.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class LineRules : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineRules, YieldsTheLines) {
    test::TempDir dir;
    test::writeFile(dir.file("in.dxf"), GetParam().text);
    EXPECT_EQ(readAll(dir.file("in.dxf")), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Drawings, LineRules,
    ::testing::Values(
        LineCase{"GroupCodesLoseTheirBlanks", "  0\r\nSECTION\r\n 10\r\n", {"0", "SECTION", "10"}},
        LineCase{"CommaIsData", "  1\r\nWing 3, bay C\r\n", {"1", "Wing 3, bay C"}},
        LineCase{"QuotesAreData", "\"quoted\", and \"more\n", {"\"quoted\", and \"more"}},
        LineCase{"TabsAndSpacesTrimmed", "\t x y \t\r\n", {"x y"}},
        LineCase{"EveryLineEnd", "a\nb\rc\r\nd", {"a", "b", "c", "d"}},
        LineCase{"EmptyLines", "a\r\n\r\n\n\rb", {"a", "", "", "", "b"}},
        LineCase{"BlankLine", "   \r\n", {""}}, LineCase{"EmptyFile", "", {}},
        LineCase{"NoFinalLineEnd", "EOF", {"EOF"}},
        LineCase{"BytesOutsideAscii", "\xc3\xa9\xff\x01\r\n", {"\xc3\xa9\xff\x01"}},
        LineCase{"NulIsData", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines cut by the end of a read block, a CR LF split across two blocks, and lines longer than a
// block: random drawings of a few megabytes against the plain rules.
TEST(LineReader, AgreesWithThePlainRulesAcrossBlocks) {
    std::mt19937 rng(7);
    const char* ends[] = {"\r\n", "\n", "\r"};
    for (int round = 0; round < 4; ++round) {
        std::string text;
        while (text.size() < (3u << 20)) {
            std::size_t len = rng() % 100 == 0 ? rng() % 200000 : rng() % 24;
            for (std::size_t i = 0; i < len; ++i) text += " \tab,\"0123456789"[rng() % 16];
            text += ends[rng() % 3];
        }
        if (round % 2) text += "tail";
        test::TempDir dir;
        test::writeFile(dir.file("in.dxf"), text);
        EXPECT_EQ(readAll(dir.file("in.dxf")), referenceLines(text)) << "round " << round;
    }
}

TEST(LineReader, CrLfSplitExactlyAtTheBlockEnd) {
    // Block sizes are powers of two; a CR on the last byte of any of them must still pair with its LF.
    for (std::size_t block : {1u << 16, 1u << 18, 1u << 20, 1u << 22}) {
        std::string text(block - 1, 'x');
        text += "\r\nnext\r\n";
        test::TempDir dir;
        test::writeFile(dir.file("in.dxf"), text);
        EXPECT_EQ(readAll(dir.file("in.dxf")),
                  (std::vector<std::string>{std::string(block - 1, 'x'), "next"}));
    }
}

// Lines longer than several read blocks, ended every way, and one ended by the file alone.
TEST(LineReader, LinesLongerThanManyBlocks) {
    std::string a((7u << 19) + 3, 'a'), b(5u << 20, 'b'), c((3u << 20) - 1, 'c');
    for (const char* end : {"\r\n", "\n", "\r"}) {
        std::string text = a + end + "  short \r" + b + end + c;
        test::TempDir dir;
        test::writeFile(dir.file("in.dxf"), text);
        EXPECT_EQ(readAll(dir.file("in.dxf")), (std::vector<std::string>{a, "short", b, c}));
    }
}

TEST(LineReader, RefusesWhatItCannotRead) {
    test::TempDir dir;
    Status s;
    readAll(dir.file("missing.dxf"), &s);
    EXPECT_EQ(s.kind(), Status::Kind::OpenInput);
    EXPECT_EQ(s.toString(), dir.file("missing.dxf") + ": cannot be opened: No such file or directory");

    readAll(dir.path().string(), &s);
    EXPECT_EQ(s.toString(), dir.path().string() + ": cannot be read: it is a folder, not a file");

    readAll("", &s);
    EXPECT_EQ(s.toString(), "(no input file): no input file is named");

    // A text drawing that merely mentions the words of the binary sentinel is read as text.
    test::writeFile(dir.file("text.dxf"), "999\r\nBinary DXF\r\n\x1a");
    EXPECT_EQ(readAll(dir.file("text.dxf"), &s), (std::vector<std::string>{"999", "Binary DXF", "\x1a"}));
    EXPECT_TRUE(s.ok());
}

}  // namespace
}  // namespace tidex

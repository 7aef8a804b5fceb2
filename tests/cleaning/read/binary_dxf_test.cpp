// SPDX-License-Identifier: MIT
#include "cleaning/read/binary_dxf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "cleaning/clean_pass.h"
#include "cleaning/read/line_reader.h"
#include "cleaning/read/number_text.h"
#include "tests/support/ezdxf_support.h"
#include "tests/support/binary_drawing.h"
#include "tests/support/test_files.h"

namespace tidex {
namespace {

using Lines = std::vector<std::string>;
using test::BinaryDrawing;
using Codes = BinaryDrawing::Codes;

// Every line the reader gives, and how it ended; the line numbers must count up one by one and
// every line must have its read-ahead bytes readable.
struct ReadResult {
    Lines lines;
    Status status;
};
ReadResult readAll(const std::string& path) {
    ReadResult r;
    LineReader reader;
    r.status = reader.open(path);
    if (!r.status.ok()) return r;
    std::string_view line;
    volatile char sink = 0;
    while (!reader.atEnd()) {
        if (!reader.next(line)) break;
        r.lines.emplace_back(line);
        for (std::size_t i = 0; i < LineReader::kReadAhead; ++i)
            sink = static_cast<char>(sink ^ line.data()[i]);
        EXPECT_EQ(reader.lineNumber(), r.lines.size());
    }
    EXPECT_FALSE(reader.next(line));
    r.status = reader.status();
    return r;
}

ReadResult readBytes(const std::string& bytes) {
    test::TempDir dir;
    test::writeFile(dir.file("in.dxf"), bytes);
    ReadResult r = readAll(dir.file("in.dxf"));
    // Messages name the file; the cases name it {in}.
    if (!r.status.ok())
        r.status = Status::error(r.status.kind(), "{in}", r.status.line(), r.status.message());
    return r;
}

std::string chars(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

BinaryDrawing opening(Codes codes) {
    BinaryDrawing d(codes);
    d.text(0, "SECTION").text(2, "ENTITIES");
    return d;
}

struct LinesCase {
    const char* name;
    std::string bytes;
    Lines lines;
};
void PrintTo(const LinesCase& c, std::ostream* os) {
    *os << c.name;
}

class BinaryLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(BinaryLines, AreTheLinesOfTheTextForm) {
    ReadResult r = readBytes(GetParam().bytes);
    EXPECT_TRUE(r.status.ok()) << r.status.toString();
    EXPECT_EQ(r.lines, GetParam().lines);
}

const Lines kOpening = {"0", "SECTION", "2", "ENTITIES"};
Lines opened(Lines more) {
    Lines all = kOpening;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// The value of every kind of group, from a writer of one-byte codes (as up to R12) and of
// two-byte codes (R13 on), with the text each has in a drawing's text form.
BinaryDrawing& everyKind(BinaryDrawing& d) {
    return d.text(0, "3DFACE")
        .text(8, "  Layer 1, \"front\"  ")
        .int16(62, -7)
        .int16(70, 32767)
        .real(10, 1.5)
        .real(20, 12)
        .real(30, -0.0)
        .real(11, 0.1)
        .real(21, 1e-5)
        .real(31, 1.5e16)
        .real(40, 123456789.125)
        .int32(90, -2147483647 - 1)
        .text(100, "AcDbFace")
        .int16(280, -2)
        .text(330, "1F")
        .int32(420, 16777215)
        .text(1001, "APP")
        .text(1000, "")
        .real(1040, 2.5)
        .int16(1070, -1)
        .int32(1071, 70000)
        .chunk(1004, chars({0x00, 0xab, 0x7f, 0xff}))
        .text(0, "ENDSEC");
}
const Lines kEveryKind = opened({"0",    "3DFACE",
                                 "8",    "Layer 1, \"front\"",
                                 "62",   "-7",
                                 "70",   "32767",
                                 "10",   "1.5",
                                 "20",   "12.0",
                                 "30",   "-0.0",
                                 "11",   "0.1",
                                 "21",   "1e-05",
                                 "31",   "1.5e+16",
                                 "40",   "123456789.125",
                                 "90",   "-2147483648",
                                 "100",  "AcDbFace",
                                 "280",  "-2",
                                 "330",  "1F",
                                 "420",  "16777215",
                                 "1001", "APP",
                                 "1000", "",
                                 "1040", "2.5",
                                 "1070", "-1",
                                 "1071", "70000",
                                 "1004", "00AB7FFF",
                                 "0",    "ENDSEC"});

LinesCase everyKindCase(const char* name, Codes codes) {
    BinaryDrawing d = opening(codes);
    return {name, everyKind(d).bytes(), kEveryKind};
}

LinesCase twoByteOnlyKinds() {
    BinaryDrawing d = opening(Codes::TwoBytes);
    d.int64(160, -1234567890123)
        .boolean(290, 1)
        .boolean(291, 0)
        .chunk(310, chars({0x0f, 0xf0}))
        .chunk(311, "");
    return {"TwoByteCodesInt64BoolAndChunks", d.bytes(),
            opened({"160", "-1234567890123", "290", "1", "291", "0", "310", "0FF0", "311", ""})};
}

LinesCase oneByteEscapes() {
    // 255 escapes every code past 254, extended data or not.
    BinaryDrawing d = opening(Codes::OneByte);
    d.raw(chars({255, 0x29, 0x04, 0x70, 0x11}));         // 1065, a 16-bit value
    d.raw(chars({255, 0x01, 0x00})).raw("escaped one");  // a code below 255, escaped all the same
    d.raw(chars({0}));
    return {"OneByteCodesEscapedBy255", d.bytes(), opened({"1065", "4464", "1", "escaped one"})};
}

LinesCase afterTheEnd() {
    BinaryDrawing d = opening(Codes::TwoBytes);
    d.text(0, "ENDSEC").text(0, "EOF").raw("\x01\x02 padding a writer left after the end");
    return {"NothingAfterTheEofGroup", d.bytes(), opened({"0", "ENDSEC", "0", "EOF"})};
}

LinesCase textsAsTheTextFormReadsThem() {
    // A value is one line whatever bytes it holds: control bytes and carets as a text writer
    // puts them, blanks around it dropped as the text form's are.
    BinaryDrawing d = opening(Codes::OneByte);
    d.text(1, "this is a Mtext\nwith multiple lines in it")
        .text(1, "first\r\nsecond")
        .text(1, "\tpadded \t")
        .text(1, "  spaced  ")
        .text(1, "CR\rLF\nend\r")
        .text(1, "x^2 \\S1^2;^")
        .text(1, chars({1, 'a', 27, 31, 127}))
        .text(8, "^");
    return {
        "TextValuesAsTheTextFormReadsThem", d.bytes(),
        opened({"1", "this is a Mtext^Jwith multiple lines in it", "1", "first^M^Jsecond", "1", "^Ipadded ^I",
                "1", "spaced", "1", "CR^MLF^Jend^M", "1", "x^ 2 \\S1^ 2;^", "1", "^Aa^[^_\x7f", "8", "^"})};
}

LinesCase shortTextsEveryWay(Codes codes) {
    // Names of up to nine bytes, with a control byte or a caret at every place or none, each
    // between numbers: the reader takes short names eight bytes at a time.
    BinaryDrawing d = opening(codes);
    Lines lines = kOpening;
    for (std::size_t size = 0; size <= 9; ++size) {
        for (std::size_t at = 0; at <= size; ++at) {
            std::string value(size, 'n'), line(size, 'n');
            if (at < size) {
                const bool caret = at % 2 == 1;
                value[at] = caret ? '^' : '\x01';
                line.replace(at, 1, caret ? "^ " : "^A");
                if (line.back() == ' ') line.pop_back();  // dropped as the text form's blanks
            }
            d.text(8, value).real(10, static_cast<double>(size));
            const Lines group = {"8", line, "10", std::to_string(size) + ".0"};
            lines.insert(lines.end(), group.begin(), group.end());
        }
    }
    // A 0 group whose name has the end's length, and the end.
    d.text(0, "END").text(0, "EOF").raw("after the end, and more bytes than a group takes");
    const Lines end = {"0", "END", "0", "EOF"};
    lines.insert(lines.end(), end.begin(), end.end());
    return {codes == Codes::OneByte ? "ShortTextsOneByteCodes" : "ShortTextsTwoByteCodes", d.bytes(), lines};
}

INSTANTIATE_TEST_SUITE_P(Binary, BinaryLines,
                         ::testing::Values(everyKindCase("OneByteCodes", Codes::OneByte),
                                           everyKindCase("TwoByteCodes", Codes::TwoBytes), twoByteOnlyKinds(),
                                           oneByteEscapes(), afterTheEnd(), textsAsTheTextFormReadsThem(),
                                           shortTextsEveryWay(Codes::OneByte), shortTextsEveryWay(Codes::TwoBytes),
                                           LinesCase{
                                               "SentinelOnly", BinaryDrawing(Codes::OneByte).bytes(), {}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    std::string bytes;
    Lines lines;  // every line before the failure is still read
    std::string message;
};
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class BinaryFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(BinaryFailures, SayWhereInTheTextFormTheDrawingWentWrong) {
    ReadResult r = readBytes(GetParam().bytes);
    EXPECT_EQ(r.lines, GetParam().lines);
    EXPECT_EQ(r.status.toString(), GetParam().message);
}

FailureCase cutAfter(const char* name, Codes codes, std::string tail, Lines more, std::string message) {
    return {name, opening(codes).raw(tail).bytes(), opened(std::move(more)), "{in}:" + message};
}

INSTANTIATE_TEST_SUITE_P(
    Binary, BinaryFailures,
    ::testing::Values(
        cutAfter("InsideTwoByteCode", Codes::TwoBytes, "\x0a", {},
                 "5: binary drawing ended inside a group code"),
        cutAfter("InsideEscapedCode", Codes::OneByte, chars({255, 0xe8}), {},
                 "5: binary drawing ended inside a group code"),
        cutAfter("InsideDouble", Codes::OneByte, chars({10, 1, 2, 3}), {"10"},
                 "6: binary drawing ended inside the value of group code 10: 8 bytes needed, 3 left"),
        cutAfter("InsideInt16", Codes::TwoBytes, chars({70, 0, 1}), {"70"},
                 "6: binary drawing ended inside the value of group code 70: 2 bytes needed, 1 left"),
        cutAfter("InsideChunk", Codes::TwoBytes, chars({0x36, 0x01, 4, 0xab, 0xcd}), {"310"},
                 "6: binary drawing ended inside the binary chunk of group code 310: 4 bytes needed, 2 left"),
        cutAfter("BeforeChunkLength", Codes::TwoBytes, chars({0x36, 0x01}), {"310"},
                 "6: binary drawing ended inside the binary chunk of group code 310: 1 byte needed, 0 left"),
        cutAfter("TextWithoutItsNul", Codes::OneByte, std::string("\x08LAYER", 6), {"8"},
                 "6: binary drawing ended inside the text of group code 8, before its closing NUL byte"),
        // A value's line ends are no lines of their own: the next line's number is one on.
        FailureCase{"ValueWithLineEndsIsOneLine",
                    opening(Codes::OneByte).text(1, "a\nb\r\nc").raw("\x0a").bytes(),
                    opened({"1", "a^Jb^M^Jc", "10"}),
                    "{in}:8: binary drawing ended inside the value of group code "
                    "10: 8 bytes needed, 0 left"},
        // A double that is not finite has no text a reader of drawings takes: its line is refused.
        cutAfter("QuietNanDouble", Codes::OneByte, chars({10, 0, 0, 0, 0, 0, 0, 0xf8, 0x7f}), {"10"},
                 "6: binary drawing gives group code 10 the value NaN, which is not a number"),
        cutAfter("SignallingNanDouble", Codes::TwoBytes, chars({41, 0, 1, 0, 0, 0, 0, 0, 0xf0, 0x7f}), {"41"},
                 "6: binary drawing gives group code 41 the value NaN, which is not a number"),
        cutAfter("NegativeNanDouble", Codes::OneByte, chars({20, 0, 0, 0, 0, 0, 0, 0xf8, 0xff}), {"20"},
                 "6: binary drawing gives group code 20 the value NaN, which is not a number"),
        cutAfter("InfiniteDouble", Codes::OneByte, chars({30, 0, 0, 0, 0, 0, 0, 0xf0, 0x7f}), {"30"},
                 "6: binary drawing gives group code 30 an infinite value, which is out of range"),
        cutAfter("NegativeInfiniteDouble", Codes::TwoBytes, chars({0xd2, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0xff}),
                 {"210"}, "6: binary drawing gives group code 210 an infinite value, which is out of range"),
        cutAfter("CodeNoGroupHas", Codes::OneByte, chars({85, 0, 0}), {},
                 "5: binary drawing holds group code 85, which no DXF group has: the drawing is damaged "
                 "or not a DXF drawing"),
        cutAfter("CodePastTheLast", Codes::TwoBytes, chars({0x30, 0x04, 0, 0}), {},
                 "5: binary drawing holds group code 1072, which no DXF group has: the drawing is damaged "
                 "or not a DXF drawing")),
    [](const auto& info) { return std::string(info.param.name); });

const char* const kLayers[] = {"0", "WALLS", "", "Roof tiles, south"};

// Groups cut by the end of every read and every block of lines, a text value longer than both,
// and many groups of every kind: all read as the lines written alongside them.
TEST(BinaryAcrossBlocks, LongValuesAndManyGroupsReadWhole) {
    for (Codes codes : {Codes::OneByte, Codes::TwoBytes}) {
        BinaryDrawing d = opening(codes);
        Lines want = kOpening;
        const std::string huge((5u << 20) + 7, 'x');
        d.text(1, huge);
        want.insert(want.end(), {"1", huge});
        std::string chunk;
        for (int i = 0; i < 255; ++i) chunk += static_cast<char>(i);
        std::string chunkHex;
        for (int i = 0; i < 255; ++i) {
            chunkHex += "0123456789ABCDEF"[i >> 4];
            chunkHex += "0123456789ABCDEF"[i & 15];
        }
        for (int i = 0; d.bytes().size() < (9u << 20); ++i) {
            const double x = i * 0.25 - 1000;
            char text[32];
            std::size_t n = formatNumber(x, text);
            const std::string layer = kLayers[i % 4];
            d.real(10, x).int16(70, static_cast<std::int16_t>(i)).text(8, layer);
            want.insert(want.end(), {"10", std::string(text, n), "70",
                                     std::to_string(static_cast<std::int16_t>(i)), "8", layer});
            if (i % 1000 == 0) {
                d.chunk(1004, chunk).text(1, std::string(70000 + i % 5, 'y'));
                want.insert(want.end(), {"1004", chunkHex, "1", std::string(70000 + i % 5, 'y')});
            }
        }
        d.text(0, "EOF");
        want.insert(want.end(), {"0", "EOF"});
        ReadResult r = readBytes(d.bytes());
        EXPECT_TRUE(r.status.ok()) << r.status.toString();
        ASSERT_EQ(r.lines.size(), want.size());
        EXPECT_TRUE(r.lines == want);
    }
}

// The lines the decoder gives of bytes fed to it `piece` at a time (all at once for 0), the way
// the line reader feeds it what each read of the file gives.
std::string decodedInPieces(const std::string& bytes, std::size_t piece) {
    const std::string_view groups = std::string_view(bytes).substr(kBinarySentinelSize);
    const std::size_t first = piece == 0 ? groups.size() : std::min(piece, groups.size());
    BinaryDxfDecoder decoder;
    decoder.start(groups.substr(0, first));
    std::size_t fed = first;
    std::string lines;
    std::vector<char> out(BinaryDxfDecoder::kMinRoom);
    for (;;) {
        std::size_t n = 0;
        const BinaryDxfDecoder::Result r = decoder.decode(out.data(), out.size(), n);
        lines.append(out.data(), n);
        if (r == BinaryDxfDecoder::Result::End || r == BinaryDxfDecoder::Result::Failed) break;
        if (r == BinaryDxfDecoder::Result::NeedInput) {
            const std::size_t k = std::min(piece == 0 ? groups.size() : piece, groups.size() - fed);
            std::memcpy(decoder.inputArea(k), groups.data() + fed, k);
            decoder.inputAdded(k);
            fed += k;
        }
    }
    return lines;
}

// However the reads of a file cut its groups, the lines are the same: a short text cut by one
// read's end is taken whole with the next, and the texts after it, some of them near the end of
// a later read, are each read to their own NUL.
TEST(BinaryAcrossBlocks, EveryCutOfTheInputGivesTheSameLines) {
    for (Codes codes : {Codes::OneByte, Codes::TwoBytes}) {
        BinaryDrawing d = opening(codes);
        for (int i = 0; i < 60; ++i)
            d.text(8, std::string(static_cast<std::size_t>(i % 8), static_cast<char>('A' + i % 26)))
                .real(10, i * 0.5)
                .text(1, i % 3 == 0 ? "ENDSEC" : "EOF?");
        d.text(0, "ENDSEC").text(0, "EOF");
        const std::string whole = decodedInPieces(d.bytes(), 0);
        ASSERT_NE(whole.find("\n0\nEOF\n"), std::string::npos);
        for (std::size_t piece = 1; piece <= 64; ++piece)
            EXPECT_EQ(decodedInPieces(d.bytes(), piece), whole) << "read " << piece << " bytes at a time";
    }
}

// Values longer than the room left in a block of lines, in the caret form: one whose bytes fit
// there but whose caret form does not, and one whose caret pairs the ends of blocks cut.
TEST(BinaryAcrossBlocks, LongValuesInTheCaretFormReadWhole) {
    auto repeat = [](std::string_view part, std::size_t times) {
        std::string s;
        for (std::size_t i = 0; i < times; ++i) s += part;
        return s;
    };
    BinaryDrawing d = opening(Codes::TwoBytes);
    d.text(1, repeat("\n", 700000)).text(1, repeat("x^\r", 1100001)).text(8, "last");
    ReadResult r = readBytes(d.bytes());
    EXPECT_TRUE(r.status.ok()) << r.status.toString();
    EXPECT_TRUE(r.lines == opened({"1", repeat("^J", 700000), "1", repeat("x^ ^M", 1100001), "8", "last"}));
}

// The caret form may make a value's line longer than a drawing's line may be: it is refused as
// the same line of the text twin is, at the same line.
TEST(BinaryAcrossBlocks, ValueLongerThanALineInTheCaretFormIsRefused) {
    const std::size_t bytes = (LineReader::kMaxLine / 2) + (1u << 20);
    BinaryDrawing d = opening(Codes::OneByte);
    d.text(1, std::string(bytes, '\n')).text(0, "EOF");
    std::string twin = "0\nSECTION\n2\nENTITIES\n1\n";
    for (std::size_t i = 0; i < bytes; ++i) twin += "^J";
    twin += "\n0\nEOF\n";
    ReadResult binary = readBytes(d.bytes());
    ReadResult text = readBytes(twin);
    EXPECT_EQ(binary.status.toString(), "{in}:6: a line longer than 64 MiB: this is not a DXF drawing");
    EXPECT_EQ(binary.status.toString(), text.status.toString());
    EXPECT_EQ(binary.lines, text.lines);
}

// Progress counts the bytes of the binary file itself, and a cancel stops the decoding.
TEST(BinaryAcrossBlocks, ProgressInFileBytesAndCancel) {
    BinaryDrawing d = opening(Codes::OneByte);
    for (int i = 0; d.bytes().size() < (12u << 20); ++i) d.face("WALLS", i);
    d.text(0, "ENDSEC").text(0, "EOF");
    test::TempDir dir;
    test::writeFile(dir.file("in.dxf"), d.bytes());
    std::vector<std::uint64_t> seen;
    CleanHooks hooks;
    hooks.progress = [&](std::uint64_t read, std::uint64_t size) {
        EXPECT_EQ(size, d.bytes().size());
        seen.push_back(read);
    };
    CleanOptions options;
    options.removeLines = true;
    CleanResult r = runPass(options, dir.file("in.dxf"), dir.file("out.dxf"), nullptr, hooks);
    ASSERT_TRUE(r.status.ok()) << r.status.toString();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.back(), d.bytes().size());
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);

    std::atomic<bool> stop{false};
    CleanHooks cancelling;
    cancelling.cancel = &stop;
    cancelling.progress = [&](std::uint64_t read, std::uint64_t) {
        if (read > (4u << 20)) stop = true;
    };
    test::writeFile(dir.file("out.dxf"), "old output");
    r = runPass(options, dir.file("in.dxf"), dir.file("out.dxf"), nullptr, cancelling);
    EXPECT_EQ(r.status.toString(), dir.file("in.dxf") + ": cleaning cancelled");
    EXPECT_EQ(test::readFile(dir.file("out.dxf")), "old output");
}

struct OptionSet {
    const char* name;
    CleanOptions options;
};
const OptionSet kOptionSets[] = {
    {"plain", {}},
    {"remove 2, extra face", {.removeLines = true, .linesToRemove = "2", .addExtraFace = true}},
    {"strip header, remove 0", {.stripHeader = true, .removeLines = true, .linesToRemove = "0"}},
    {"remove 11", {.removeLines = true, .linesToRemove = "11", .addExtraFace = true}},
    {"remove -1", {.removeLines = true, .linesToRemove = "-1"}},
    {"super clean", {.superClean = true}},
    {"super clean, no extra face", {.addExtraFace = false, .superClean = true}},
};

struct Cleaned {
    Status status;
    std::uint64_t faces = 0;
    Lines list;
    std::string output;
};
Cleaned clean(const CleanOptions& options, const std::string& in, const std::string& out) {
    Cleaned c;
    DataList list;
    CleanResult r = runPass(options, in, out, &list);
    c.status = r.status;
    c.faces = r.faces;
    for (std::size_t i = 0; i < list.size(); ++i) c.list.emplace_back(list.at(i));
    c.output = test::readFile(out);
    return c;
}

// The binary drawing and its text form clean alike, under every option set: output, list and count.
void expectCleanAlike(const std::string& binary, const std::string& text, const test::TempDir& dir) {
    for (const OptionSet& set : kOptionSets) {
        SCOPED_TRACE(set.name);
        Cleaned b = clean(set.options, binary, dir.file("binary.out"));
        Cleaned t = clean(set.options, text, dir.file("text.out"));
        ASSERT_TRUE(b.status.ok()) << b.status.toString();
        ASSERT_TRUE(t.status.ok()) << t.status.toString();
        EXPECT_EQ(b.faces, t.faces);
        EXPECT_TRUE(b.list == t.list);
        EXPECT_TRUE(b.output == t.output);
    }
}

// A hand-made binary drawing against the text its lines make, written the way text writers do
// (right-aligned codes, CR LF).
TEST(BinaryCleaning, CleansAsItsTextForm) {
    for (Codes codes : {Codes::OneByte, Codes::TwoBytes}) {
        BinaryDrawing d(codes);
        d.text(0, "SECTION").text(2, "HEADER").text(9, "$ACADVER").text(1, "AC1009").text(0, "ENDSEC");
        d.text(0, "SECTION").text(2, "ENTITIES");
        for (int i = 0; i < 40; ++i) d.face(i % 3 ? "WALLS" : "0", i * 1.125);
        d.text(0, "LINE").text(8, "0").real(10, 1).real(20, 2).real(30, 3);
        d.text(0, "ENDSEC").text(0, "EOF");
        test::TempDir dir;
        test::writeFile(dir.file("binary.dxf"), d.bytes());
        ReadResult lines = readAll(dir.file("binary.dxf"));
        ASSERT_TRUE(lines.status.ok()) << lines.status.toString();
        std::string text;
        for (std::size_t i = 0; i < lines.lines.size(); ++i) {
            if (i % 2 == 0) text.append(3 - std::min<std::size_t>(3, lines.lines[i].size()), ' ');
            text.append(lines.lines[i]).append("\r\n");
        }
        test::writeFile(dir.file("text.dxf"), text);
        expectCleanAlike(dir.file("binary.dxf"), dir.file("text.dxf"), dir);
        EXPECT_EQ(clean(kOptionSets[1].options, dir.file("binary.dxf"), dir.file("o")).faces, 40u);
    }
}

// One drawing made twice by hand: byte by byte as binary, and as a text writer writes it
// (right-aligned codes, CR LF, a value's control bytes and carets in the caret form).
struct Twins {
    BinaryDrawing binary;
    std::string text;

    explicit Twins(Codes codes) : binary(codes) {}
    Twins& group(unsigned code, std::string_view bytes, std::string_view written) {
        binary.text(code, bytes);
        return line(code, written);
    }
    Twins& group(unsigned code, std::string_view value) { return group(code, value, value); }
    Twins& real(unsigned code, double v) {
        char number[32];
        binary.real(code, v);
        return line(code, std::string_view(number, formatNumber(v, number)));
    }
    Twins& face(std::string_view layer, std::string_view written, double base) {
        group(0, "3DFACE").group(8, layer, written);
        for (unsigned corner = 0; corner < 4; ++corner)
            real(10 + corner, base + corner).real(20 + corner, -base).real(30 + corner, base / 8);
        return *this;
    }

  private:
    Twins& line(unsigned code, std::string_view value) {
        const std::string c = std::to_string(code);
        text.append(c.size() < 3 ? 3 - c.size() : 0, ' ').append(c).append("\r\n");
        text.append(value).append("\r\n");
        return *this;
    }
};

// Texts with line ends, carets and other control bytes, as a CAD program writes them in MTEXT and
// TOLERANCE: the binary drawing cleans as its text twin in both modes, and the ordinary cleaning
// keeps each value on its one line.
TEST(BinaryCleaning, TextsWithControlBytesCleanAsTheTextTwin) {
    const std::string mtext = "this is a Mtext^Jwith multiple lines in it";
    for (Codes codes : {Codes::OneByte, Codes::TwoBytes}) {
        Twins d(codes);
        d.group(0, "SECTION").group(2, "HEADER").group(9, "$ACADVER").group(1, "AC1018").group(0, "ENDSEC");
        d.group(0, "SECTION").group(2, "ENTITIES");
        d.face("0", "0", 1);
        d.group(0, "MTEXT")
            .group(8, "Notes\tA", "Notes^IA")
            .real(10, 1)
            .real(20, 2)
            .real(30, 0)
            .real(40, 2.5);
        d.group(1, "this is a Mtext\nwith multiple lines in it", mtext);
        d.face("0", "0", 2);
        d.group(0, "TOLERANCE").group(8, "0").group(3, "Standard").real(10, 0).real(20, 0).real(30, 0);
        d.group(1, "{\\Fgdt;d}%%v%%v\r\n%%v^2\n", "{\\Fgdt;d}%%v%%v^M^J%%v^ 2^J");
        d.face("Roof^tiles\x1f", "Roof^ tiles^_", 3).face(" ^", " ^ ", 4);
        d.group(0, "ENDSEC").group(0, "EOF");
        test::TempDir dir;
        test::writeFile(dir.file("binary.dxf"), d.binary.bytes());
        test::writeFile(dir.file("text.dxf"), d.text);
        expectCleanAlike(dir.file("binary.dxf"), dir.file("text.dxf"), dir);

        Cleaned c = clean(kOptionSets[0].options, dir.file("binary.dxf"), dir.file("o"));
        EXPECT_EQ(c.faces, 4u);
        const auto at = std::find(c.list.begin(), c.list.end(), mtext);
        ASSERT_NE(at, c.list.end());
        EXPECT_EQ(*std::prev(at), "1");
        EXPECT_EQ(*std::next(at), "0");
    }
}

// A binary drawing cut short fails as a text one does: a message at its line, the old output kept.
TEST(BinaryCleaning, CutShortKeepsTheOldOutput) {
    BinaryDrawing d = opening(Codes::OneByte);
    d.face("0", 1).text(0, "3DFACE").text(8, "0").raw(chars({10, 0, 0}));
    test::TempDir dir;
    test::writeFile(dir.file("in.dxf"), d.bytes());
    test::writeFile(dir.file("out.dxf"), "old output");
    Cleaned c = clean(kOptionSets[1].options, dir.file("in.dxf"), dir.file("out.dxf"));
    EXPECT_EQ(c.status.toString(), dir.file("in.dxf") +
                                       ":38: binary drawing ended inside the value of group code 10: 8 bytes "
                                       "needed, 2 left");
    EXPECT_EQ(c.output, "old output");
    EXPECT_EQ(dir.entries(), (Lines{"in.dxf", "out.dxf"}));
}

// The decoder makes the text both cleanings read, so both refuse a double that is not finite,
// wherever it stands; a value beside it that is only tiny or huge is written as it is.
TEST(BinaryCleaning, DoubleThatIsNotFiniteIsRefusedInEveryMode) {
    const double kBad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
    for (double bad : kBad) {
        BinaryDrawing d = opening(Codes::OneByte);
        d.face("0", 1).text(0, "3DFACE").text(8, "0").real(10, 4.9e-324).real(20, 1e308).real(30, bad);
        d.text(0, "ENDSEC").text(0, "EOF");
        test::TempDir dir;
        test::writeFile(dir.file("in.dxf"), d.bytes());
        for (const OptionSet& set : kOptionSets) {
            SCOPED_TRACE(set.name);
            test::writeFile(dir.file("out.dxf"), "old output");
            Cleaned c = clean(set.options, dir.file("in.dxf"), dir.file("out.dxf"));
            EXPECT_EQ(c.status.kind(), Status::Kind::BadNumber);
            EXPECT_EQ(c.status.toString(),
                      dir.file("in.dxf") + ":42: binary drawing gives group code 30 " +
                          (std::isnan(bad) ? "the value NaN, which is not a number"
                                           : "an infinite value, which is out of range"));
            EXPECT_EQ(c.output, "old output");
            EXPECT_EQ(dir.entries(), (Lines{"in.dxf", "out.dxf"}));
        }
    }
}

// A second writer of both forms: ezdxf writes one document as binary and as text; the two must
// give the same lines and clean alike. Drawings of its own making, of every version, and the
// shared real drawings read and written again.
struct EzdxfCase {
    const char* name;
    std::string source;  // "new:VERSION", or a drawing beside the checkout
};
void PrintTo(const EzdxfCase& c, std::ostream* os) {
    *os << c.name;
}

class SecondWriter : public ::testing::TestWithParam<EzdxfCase> {};

using test::haveEzdxf;

TEST_P(SecondWriter, BinaryAndTextGiveTheSameLinesAndClean) {
    if (!haveEzdxf()) GTEST_SKIP() << "ezdxf is not installed for " TIDEX_PYTHON;
    std::string source = GetParam().source;
    if (!source.starts_with("new:") && !source.starts_with("controls:")) {
        source = std::string(TIDEX_SHARED_DXF) + "/" + source;
        if (!std::filesystem::exists(source)) GTEST_SKIP() << "no shared drawings beside the checkout";
    }
    test::TempDir dir;
    const std::string command = std::string(TIDEX_PYTHON) + " " +
                                TIDEX_TEST_SUPPORT "/save_binary_and_text.py '" + source + "' '" +
                                dir.file("binary.dxf") + "' '" + dir.file("text.dxf") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ReadResult binary = readAll(dir.file("binary.dxf"));
    ReadResult text = readAll(dir.file("text.dxf"));
    ASSERT_TRUE(binary.status.ok()) << binary.status.toString();
    ASSERT_GT(binary.lines.size(), 100u);
    EXPECT_EQ(binary.lines.size(), text.lines.size());
    for (std::size_t i = 0; i < std::min(binary.lines.size(), text.lines.size()); ++i)
        if (binary.lines[i] != text.lines[i]) {
            ADD_FAILURE() << "line " << i + 1 << ": binary \"" << binary.lines[i] << "\", text \""
                          << text.lines[i] << "\"";
            break;
        }
    expectCleanAlike(dir.file("binary.dxf"), dir.file("text.dxf"), dir);
}

INSTANTIATE_TEST_SUITE_P(
    Ezdxf, SecondWriter,
    ::testing::Values(EzdxfCase{"NewR12", "new:R12"}, EzdxfCase{"NewR2000", "new:R2000"},
                      EzdxfCase{"NewR2018", "new:R2018"}, EzdxfCase{"ControlBytesR2000", "controls:R2000"},
                      EzdxfCase{"ControlBytesR2018", "controls:R2018"},
                      EzdxfCase{"PinkEgg", "PinkEggFromLW.dxf"}, EzdxfCase{"Rifle", "rifle.dxf"},
                      EzdxfCase{"Wuson", "wuson.dxf"}, EzdxfCase{"Issue2229", "issue_2229.dxf"},
                      EzdxfCase{"LineTest", "lineTest.dxf"}, EzdxfCase{"Points", "points.dxf"}),
    [](const auto& info) { return std::string(info.param.name); });

// The ordinary cleaning of a binary drawing whose texts hold line ends and carets writes a
// drawing a second reader loads, with those texts whole. (Its TOLERANCE is left out: without
// the header ezdxf reads that entity's text as empty, from the text twin's cleaning too.)
TEST(SecondReader, LoadsTheCleanedTextsWithControlBytes) {
    if (!haveEzdxf()) GTEST_SKIP() << "ezdxf is not installed for " TIDEX_PYTHON;
    test::TempDir dir;
    const std::string make = std::string(TIDEX_PYTHON) + " " + TIDEX_TEST_SUPPORT +
                             "/save_binary_and_text.py controls:R2018 '" + dir.file("binary.dxf") + "' '" +
                             dir.file("text.dxf") + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    Cleaned c = clean(kOptionSets[0].options, dir.file("binary.dxf"), dir.file("out.dxf"));
    ASSERT_TRUE(c.status.ok()) << c.status.toString();
    const std::string read = std::string(TIDEX_PYTHON) +
                             " -c 'import sys, ezdxf; from ezdxf.tools.text import caret_decode\n"
                             "msp = ezdxf.readfile(sys.argv[1]).modelspace()\n"
                             "texts = [e.text for e in msp.query(\"MTEXT\")] + [e.dxf.text for e in "
                             "msp.query(\"TEXT\")]\n"
                             "open(sys.argv[2], \"w\").write(repr([caret_decode(t) for t in texts]))' '" +
                             dir.file("out.dxf") + "' '" + dir.file("texts") + "'";
    ASSERT_EQ(std::system(read.c_str()), 0) << read;
    EXPECT_EQ(test::readFile(dir.file("texts")),
              "['this is a Mtext\\nwith multiple lines in it\\r\\n\\tx^2 \\\\S1^2;^', "
              "'Wing 3, bay C', '\\tindented, and a caret at the end^']");
}

}  // namespace
}  // namespace tidex

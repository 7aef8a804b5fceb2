// SPDX-License-Identifier: MIT
// A drawing cleaned in blocks by several threads must give what the reading from start to end
// gives: the same file, counts, notes, list and messages, wherever the blocks fall.
#include "cleaning/passes/entities_blocks.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cleaning/clean_pass.h"
#include "tests/support/binary_drawing.h"
#include "tests/support/fed_input.h"
#include "tests/support/shaped_drawing.h"
#include "tests/support/large_drawing.h"
#include "tests/support/seen_cleaning.h"
#include "tests/support/test_files.h"

namespace tidex {
namespace {

using Lines = std::vector<std::string>;

using Seen = test::SeenCleaning;

Seen clean(const CleanOptions& options, const std::string& in, const test::TempDir& dir, bool list) {
    return test::seenCleaning(options, in, dir, list);
}

CleanOptions withThreads(CleanOptions o, unsigned threads, std::size_t blockBytes) {
    o.threads = threads;
    o.blockBytes = blockBytes;
    return o;
}

using test::FedInput;

// `drawing` cleaned from standard input, a pipe.
Seen streamed(const CleanOptions& options, const std::string& drawing, const test::TempDir& dir, bool list,
              FedInput::Feed feed = {}, const CleanHooks& hooks = {}) {
    return test::streamedCleaning(options, drawing, dir, list, feed, hooks);
}

// The drawing at `in`, cleaned with blocks of several sizes (some smaller than its lines, which
// are then read from start to end), with and without the list, against one thread.
// The same drawing from standard input, a pipe, gives there what one thread gives of the pipe.
void expectSameInBlocks(const CleanOptions& options, const std::string& in, const test::TempDir& dir) {
    const std::string drawing = test::readFile(in);
    for (bool list : {true, false}) {
        const Seen one = clean(withThreads(options, 1, 0), in, dir, list);
        const Seen oneStreamed = streamed(withThreads(options, 1, 0), drawing, dir, list);
        for (std::size_t block : {61u, 97u, 256u, 1000u, 4099u}) {
            SCOPED_TRACE("blocks of " + std::to_string(block) + (list ? " bytes, with the list" : " bytes"));
            EXPECT_EQ(clean(withThreads(options, 3, block), in, dir, list), one);
            EXPECT_EQ(streamed(withThreads(options, 3, block), drawing, dir, list), oneStreamed)
                << "streamed";
        }
    }
}

CleanOptions opts(bool strip, bool remove, const char* lines, bool extra) {
    return {.stripHeader = strip, .removeLines = remove, .linesToRemove = lines, .addExtraFace = extra};
}

// The option sets of the line-shape tables: the lines dropped after a 3DFACE decide most of the
// state a block starts in.
const std::vector<CleanOptions> kOptionSets = {
    opts(false, true, "2", true), opts(true, true, "2", false), opts(false, false, "x", true),
    opts(false, true, "-1", false), opts(false, true, "70", false), opts(false, true, "1", true),
    opts(true, true, "3", false), opts(false, true, "0", false),
};

// A drawing of every section a writer puts before, between and after ENTITIES sections, sized at
// random, so that blocks start in each of them: a HEADER with a variable whose value is ENDSEC,
// BLOCKS of faces, two ENTITIES sections, names and values that read like keywords.
std::string sectionsDrawing(std::uint32_t seed, const char* end) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::string d;
    auto pair = [&](const std::string& code, const std::string& value) { d += code + end + value + end; };
    auto face = [&] {
        pair("  0", pick(5) == 0 ? "3dface" : "3DFACE");
        pair("  8", pick(4) == 0 ? "ENTITIES" : "L" + std::to_string(pick(9)));
        for (const char* c : {" 10", " 20", " 30", " 11", " 21", " 31", " 12", " 22", " 32", " 13", " 23", " 33"})
            pair(c, std::to_string(pick(100000)) + "." + std::to_string(pick(1000)));
    };
    auto section = [&](const char* name, int entities) {
        pair("  0", "SECTION");
        pair("  2", name);
        for (int i = 0; i < entities; ++i) {
            switch (pick(6)) {
            case 0: pair("  9", "$CLAYER"); pair("  8", pick(2) ? "ENDSEC" : "0"); break;
            case 1: pair("  0", pick(2) ? "POLYLINE" : "INSERT"); pair("  8", "0"); break;
            case 2: pair("  0", "TEXT"); pair("  1", pick(2) ? "3DFACE" : "ENTITIES"); break;
            case 3: pair("  0", "MESH"); pair("  8", "HEADER"); break;
            default: face();
            }
        }
        pair("  0", "ENDSEC");
    };
    section("HEADER", pick(40));
    section("TABLES", pick(20));
    section("BLOCKS", pick(80));
    section("ENTITIES", 20 + pick(200));
    section("OBJECTS", pick(30));
    section("ENTITIES", pick(60));
    pair("  0", "EOF");
    return d;
}

TEST(BlocksInParallel, GiveWhatOneThreadGivesForEveryShapeAndOption) {
    test::TempDir dir;
    const std::string in = dir.file("in.dxf");
    struct Shape {
        test::Ends ends;
        test::Blanks blanks;
    };
    for (const Shape shape : {Shape{test::Ends::Lf, test::Blanks::None}, Shape{test::Ends::CrLf, test::Blanks::Leading},
                              Shape{test::Ends::Mixed, test::Blanks::Anywhere}}) {
        test::writeFile(in, test::shapedDrawing(shape.ends, shape.blanks, 2500, 7));
        for (const CleanOptions& o : kOptionSets) {
            SCOPED_TRACE("shape " + std::to_string(static_cast<int>(shape.ends)) + ", \"# lines\" " +
                         o.linesToRemove + (o.removeLines ? " on" : " off"));
            expectSameInBlocks(o, in, dir);
        }
    }
}

TEST(BlocksInParallel, GiveWhatOneThreadGivesInEverySection) {
    test::TempDir dir;
    const std::string in = dir.file("in.dxf");
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        test::writeFile(in, sectionsDrawing(seed, seed % 2 ? "\r\n" : "\n"));
        for (const CleanOptions& o : kOptionSets) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", \"# lines\" " + o.linesToRemove);
            expectSameInBlocks(o, in, dir);
        }
    }
}

TEST(BlocksInParallel, GiveWhatOneThreadGivesOnRealAndGeneratedDrawings) {
    test::TempDir dir;
    std::vector<std::string> drawings;
    for (const auto& e : std::filesystem::directory_iterator(TIDEX_SHARED_DXF))
        if (e.path().extension() == ".dxf") drawings.push_back(e.path().string());
    ASSERT_GE(drawings.size(), 6u) << "the shared drawings are missing";
    const std::string generated = dir.file("generated.dxf");
    ASSERT_EQ(std::system((std::string(TIDEX_GENERATE_DRAWING) + " 400 5 " + generated).c_str()), 0);
    drawings.push_back(generated);
    for (const std::string& d : drawings)
        for (const CleanOptions& o : {kOptionSets[0], kOptionSets[1], kOptionSets[2]}) {
            SCOPED_TRACE(d);
            const Seen one = clean(withThreads(o, 1, 0), d, dir, true);
            const std::string drawing = test::readFile(d);
            const Seen oneStreamed = streamed(withThreads(o, 1, 0), drawing, dir, true);
            for (std::size_t block : {509u, 4096u}) {
                EXPECT_EQ(clean(withThreads(o, 4, block), d, dir, true), one) << "blocks of " << block;
                EXPECT_EQ(streamed(withThreads(o, 4, block), drawing, dir, true), oneStreamed)
                    << "streamed in blocks of " << block;
            }
        }
}

// Failures found in a later block are those, at the same line, that one thread reports; the old
// output stays, and the list shows the lines up to there.
TEST(BlocksInParallel, FailInTheirBlockAsOneThreadDoes) {
    test::TempDir dir;
    const std::string in = dir.file("in.dxf");
    std::string entities = "0\r\nSECTION\r\n2\r\nENTITIES\r\n";
    for (int i = 0; i < 200; ++i) entities += "0\r\nLINE\r\n8\r\nWALLS\r\n";
    const std::string face = "0\r\n3DFACE\r\n8\r\nL\r\n10\r\n1.5\r\n";
    struct Case {
        const char* name;
        std::string drawing;
        CleanOptions options;
        const char* message;  // the end of the message
    };
    const std::string longLine(3000, 'x');
    const std::vector<Case> cases = {
        {"EndsInsideEntities", entities + face + face + "0\r\n", opts(false, true, "2", true),
         "input ended inside the ENTITIES section that starts at line 4, before its ENDSEC"},
        {"EndsWhileDropping", entities + face + "8\r\n", opts(false, true, "9", false),
         "input ended while dropping the 9 lines after the 3DFACE at line 806"},
        {"BadLinesTextAtAFaceBlocksOn", entities + face + "0\r\nENDSEC\r\n0\r\nEOF\r\n", opts(false, true, "2.5", false),
         "\"# lines\" value \"2.5\" is not a whole number from -32768 to 32767 (3DFACE at line 806)"},
        {"HeaderWithoutEndsec", "0\r\nSECTION\r\n2\r\nHEADER\r\n" + entities, opts(true, false, "0", false),
         "input ended inside the HEADER section that starts at line 4, before its ENDSEC"},
        {"ALineLongerThanABlockThenTheEnd", entities + "1\r\n" + longLine + "\r\n" + face, opts(false, true, "2", false),
         "input ended inside the ENTITIES section that starts at line 4, before its ENDSEC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(in, c.drawing);
        const Seen one = clean(withThreads(c.options, 1, 0), in, dir, true);
        EXPECT_TRUE(one.status.ends_with(c.message)) << one.status;
        EXPECT_EQ(one.file, "old output");
        const Seen oneStreamed = streamed(withThreads(c.options, 1, 0), c.drawing, dir, true);
        EXPECT_TRUE(oneStreamed.status.ends_with(c.message)) << oneStreamed.status;
        for (std::size_t block : {97u, 1000u, 2048u}) {
            EXPECT_EQ(clean(withThreads(c.options, 3, block), in, dir, true), one) << "blocks of " << block;
            EXPECT_EQ(streamed(withThreads(c.options, 3, block), c.drawing, dir, true), oneStreamed)
                << "streamed in blocks of " << block;
        }
    }
}

// Lines longer than the blocks: what follows them is read from start to end, and a drawing
// ending in such a line is cleaned whole.
TEST(BlocksInParallel, TakeLinesLongerThanABlock) {
    test::TempDir dir;
    const std::string in = dir.file("in.dxf");
    std::string d = "0\r\nSECTION\r\n2\r\nENTITIES\r\n";
    for (int i = 0; i < 300; ++i) {
        d += "0\r\n3DFACE\r\n1\r\n" + std::string(static_cast<std::size_t>(i % 7 == 0 ? 5000 : 10), 'v') + "\r\n";
        if (i % 50 == 0) d += "999\r\n" + std::string(20000, 'w') + "\n";
    }
    test::writeFile(in, d + "0\r\nENDSEC\r\n0\r\nEOF\r\n" + std::string(9000, 'z'));
    expectSameInBlocks(opts(false, true, "1", true), in, dir);
}

// A binary drawing is decoded from start to end: the threads change nothing there.
TEST(BlocksInParallel, LeaveBinaryDrawingsToOneThread) {
    test::TempDir dir;
    const std::string in = dir.file("in.dxf");
    test::BinaryDrawing b(test::BinaryDrawing::Codes::TwoBytes);
    b.text(0, "SECTION").text(2, "ENTITIES");
    for (int i = 0; i < 500; ++i) b.text(0, "3DFACE").text(8, "L").real(10, i * 0.25).real(20, 1e-9 * i);
    test::writeFile(in, b.text(0, "ENDSEC").text(0, "EOF").bytes());
    expectSameInBlocks(opts(false, true, "2", true), in, dir);
}

using test::largeDrawing;

// Progress rises to the size as the blocks are taken in order; a cancel half way through leaves
// the old output and no temporary file.
TEST(BlocksInParallel, ReportProgressAndStopWhenCancelled) {
    test::TempDir dir;
    const std::string in = dir.file("in.dxf");
    const std::string drawing = largeDrawing();
    test::writeFile(in, drawing);
    const CleanOptions o = withThreads(opts(false, true, "2", false), 4, 64u << 10);

    std::vector<std::uint64_t> reports;
    CleanHooks hooks;
    hooks.progress = [&](std::uint64_t read, std::uint64_t size) {
        EXPECT_EQ(size, drawing.size());
        reports.push_back(read);
    };
    CleanResult r = runPass(o, in, dir.file("out.dxf"), nullptr, hooks);
    ASSERT_TRUE(r.status.ok()) << r.status.toString();
    ASSERT_GE(reports.size(), 4u);
    for (std::size_t i = 0; i + 2 < reports.size(); ++i) EXPECT_GE(reports[i + 1], reports[i] + kProgressStep);
    EXPECT_EQ(reports.back(), drawing.size());

    EXPECT_EQ(test::cancelHalfWay(o, in, drawing, dir), 0u)
        << "the cleaning went on after it was asked to stop";
}

// Blocks of the usual size, whose lines go to the file without a copy, with the window's list and
// without.
TEST(BlocksInParallel, OfTheUsualSizeGiveWhatOneThreadGives) {
    test::TempDir dir;
    const std::string in = dir.file("in.dxf");
    test::writeFile(in, largeDrawing());
    for (bool list : {true, false}) {
        const CleanOptions o = opts(true, true, "2", true);
        EXPECT_EQ(clean(withThreads(o, 3, 0), in, dir, list), clean(withThreads(o, 1, 0), in, dir, list));
    }
}

// A stream's blocks end where it does, however it comes: all at once or in pieces with pauses
// between them, empty, shorter than two blocks, ending at a block's end.
TEST(BlocksInParallel, FromAStreamGiveWhatOneThreadGivesHoweverItComes) {
    test::TempDir dir;
    const std::string leading = "  0\r\nSECTION\r\n  2\r\n";
    const std::string drawing = sectionsDrawing(5, "\r\n");
    std::string atABlocksEnd = drawing;
    while ((atABlocksEnd.size() - leading.size()) % 256 != 0) atABlocksEnd += "\r\n";
    std::vector<test::StreamCase> cases = {
        {"Empty", "", 61, {}},
        {"OnlyTheLeadingLines", leading, 61, {}},
        {"EndingInItsLeadingLines", "  0\r\nSECTION", 61, {}},
        {"EndingAtABlocksEnd", atABlocksEnd, 256, {}},
    };
    for (test::StreamCase& c : test::waysAStreamComes(drawing)) cases.push_back(std::move(c));
    for (const test::StreamCase& c : cases)
        for (const CleanOptions& o : {kOptionSets[0], kOptionSets[6]}) {
            SCOPED_TRACE(c.name);
            const Seen one = streamed(withThreads(o, 1, 0), c.drawing, dir, true);
            EXPECT_EQ(streamed(withThreads(o, 3, c.block), c.drawing, dir, true, c.feed), one);
        }
}

TEST(BlocksInParallel, FromAStreamReportProgressAndStopWhenCancelled) {
    test::TempDir dir;
    const std::string drawing = largeDrawing();
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        test::expectStreamProgressAndCancel(withThreads(opts(false, true, "2", false), threads, 64u << 10),
                                            drawing, dir);
    }
}

// A stream that fails to be read fails at the line one thread names, after the same lines,
// however its last line ends.
TEST(BlocksInParallel, FromAStreamFailAsOneThreadWhereItCannotBeRead) {
    test::TempDir dir;
    std::string entities = "0\r\nSECTION\r\n2\r\nENTITIES\r\n";
    for (int i = 0; i < 300; ++i) entities += "0\r\n3DFACE\r\n8\r\nL\r\n10\r\n1.5\r\n";
    for (const char* end : {"", "\n", "\r\n", "\r"}) {
        SCOPED_TRACE(std::string("the last line ended by ") + std::to_string(std::string(end).size()) +
                     " bytes");
        const std::string drawing = entities + "20" + end;
        const Seen one = streamed(withThreads(kOptionSets[0], 1, 0), drawing, dir, true, {.failAtEnd = true});
        EXPECT_TRUE(one.status.ends_with("cannot be read: " + systemReason(ECONNRESET))) << one.status;
        for (std::size_t block : {97u, 1000u, 4096u})
            EXPECT_EQ(
                streamed(withThreads(kOptionSets[0], 3, block), drawing, dir, true, {.failAtEnd = true}), one)
                << "blocks of " << block;
    }
}

// A line longer than any a drawing has is refused as one thread refuses it, though no block
// holds its end.
TEST(BlocksInParallel, FromAStreamRefuseALineLongerThanAnyAsOneThreadDoes) {
    test::TempDir dir;
    const std::string drawing = "0\nSECTION\n2\nENTITIES\n0\n3DFACE\n1\n" +
                                std::string(LineReader::kMaxLine + (2u << 20), 'v') + "\n0\nENDSEC\n0\nEOF\n";
    const CleanOptions o = opts(false, true, "1", false);
    const Seen one = streamed(withThreads(o, 1, 0), drawing, dir, false);
    EXPECT_TRUE(one.status.ends_with(":8: " + lineTooLongMessage())) << one.status;
    EXPECT_EQ(streamed(withThreads(o, 3, 1u << 20), drawing, dir, false), one);
}

TEST(BlocksInParallel, TakeOneThreadPerProcessorUpToAFew) {
    EXPECT_EQ(cleaningThreads(withThreads({}, 7, 0)), 7u);
    const unsigned chosen = cleaningThreads({});
    EXPECT_GE(chosen, 1u);
    EXPECT_LE(chosen, kDefaultThreads);
}

}  // namespace
}  // namespace tidex

// SPDX-License-Identifier: MIT
// Super Clean with blocks cleaned ahead by several threads must give what one thread gives: the
// same file, counts, notes, list and messages, wherever the blocks fall and whatever the entities
// between the faces are.
#include "cleaning/passes/faces_blocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cleaning/clean_pass.h"
#include "tests/support/binary_drawing.h"
#include "tests/support/ezdxf_support.h"
#include "tests/support/fed_input.h"
#include "tests/support/large_drawing.h"
#include "tests/support/seen_cleaning.h"
#include "tests/support/test_files.h"

namespace tidex {
namespace {

using Lines = std::vector<std::string>;

using Seen = test::SeenCleaning;

Seen clean(const CleanOptions& options, const std::string& in, const test::TempDir& dir, bool list = true) {
    return test::seenCleaning(options, in, dir, list);
}

CleanOptions superClean(unsigned threads, std::size_t blockBytes, bool extra = true) {
    CleanOptions o;
    o.superClean = true;
    o.addExtraFace = extra;
    o.threads = threads;
    o.blockBytes = blockBytes;
    return o;
}

Seen streamed(const CleanOptions& options, const std::string& drawing, const test::TempDir& dir,
              test::FedInput::Feed feed = {}) {
    return test::streamedCleaning(options, drawing, dir, true, feed);
}

// The drawing at `in` cleaned in blocks of several sizes against one thread, and so from standard
// input, a pipe, against one thread of the same pipe; what one thread gives of the file is
// returned.
Seen expectSameInBlocks(const std::string& in, const test::TempDir& dir,
                        const std::vector<std::size_t>& blocks, CleanOptions options = superClean(1, 0)) {
    options.threads = 1;
    const Seen one = clean(options, in, dir);
    const std::string drawing = test::readFile(in);
    const Seen oneStreamed = streamed(options, drawing, dir);
    for (std::size_t block : blocks) {
        SCOPED_TRACE("blocks of " + std::to_string(block) + " bytes");
        options.threads = 3;
        options.blockBytes = block;
        EXPECT_EQ(clean(options, in, dir), one);
        EXPECT_EQ(streamed(options, drawing, dir), oneStreamed) << "streamed";
    }
    return one;
}

// A drawing of 3DFACEs between every kind of entity Super Clean reads otherwise, written with
// `end` after each line and blanks around some codes and values: paper space faces, triangles,
// faces with comments, application groups, extended data and missing corners; polyface and
// polygon meshes, MESH, flat entities with and without a thickness, LWPOLYLINE, a proxy entity, a
// body without data, INSERTs of blocks defined before ENTITIES and, with lateBlock, after it (a
// look ahead and a second reading), BLOCK and ENDBLK out of place, and a second ENTITIES section.
std::string mixedDrawing(std::uint32_t seed, const std::string& end, bool lateBlock) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::string d;
    auto pair = [&](int code, const std::string& value) {
        static const char* const pads[] = {"", " ", "  "};
        d += pads[pick(3)] + std::to_string(code) + (pick(8) == 0 ? " " : "") + end + value +
             (pick(10) == 0 ? "\t" : "") + end;
    };
    auto number = [&] { return std::to_string(pick(2000) - 1000) + "." + std::to_string(pick(100)); };
    auto face = [&](bool inBlock) {
        pair(0, pick(6) == 0 ? "3dface" : "3DFACE");
        static const char* const layers[] = {"0", "L1", "WALLS", "ROOF"};
        pair(8, layers[pick(4)]);
        if (!inBlock && pick(8) == 0) pair(67, pick(2) ? "1" : "0");
        if (pick(10) == 0) pair(999, "a comment 10");
        if (pick(10) == 0) {
            pair(102, "{ACAD_REACTORS");
            pair(10, "not a number");
            pair(102, "}");
        }
        const int corners = pick(5) == 0 ? 3 : 4;
        for (int k = 0; k < corners; ++k)
            for (int axis = 0; axis < 3; ++axis)
                if (pick(30) != 0) pair(10 * (axis + 1) + k, number());
        if (pick(10) == 0) {
            pair(1001, "APP");
            pair(1010, "x");
        }
    };
    auto vertex = [&](int flags) {
        pair(0, "VERTEX");
        pair(8, "0");
        pair(10, number());
        pair(20, number());
        pair(30, number());
        pair(70, std::to_string(flags));
    };
    auto other = [&](bool late) {
        switch (pick(14)) {
            case 0:  // a polyface mesh
                pair(0, "POLYLINE");
                pair(66, "1");
                pair(70, "64");
                pair(71, "3");
                pair(72, "1");
                for (int v = 0; v < 3; ++v) vertex(192);
                pair(0, "VERTEX");
                pair(70, "128");
                pair(71, "1");
                pair(72, "2");
                pair(73, std::to_string(pick(5) == 0 ? 9 : 3));
                pair(0, "SEQEND");
                break;
            case 1:  // a polygon mesh, with and without its SEQEND
                pair(0, "POLYLINE");
                pair(70, "16");
                pair(71, "2");
                pair(72, "2");
                for (int v = 0; v < 4; ++v) vertex(64);
                if (pick(2)) pair(0, "SEQEND");
                break;
            case 2:
                pair(0, "INSERT");
                pair(8, "0");
                pair(2, late && pick(2) ? "LATE" : "EARLY");
                pair(10, number());
                pair(41, "2.0");
                break;
            case 3:
                pair(0, "MESH");
                pair(100, "AcDbSubDMesh");
                pair(92, "3");
                for (int v = 0; v < 3; ++v) {
                    pair(10, number());
                    pair(20, number());
                    pair(30, number());
                }
                pair(93, "4");
                for (const char* i : {"3", "0", "1", "2"}) pair(90, i);
                break;
            case 4:
                pair(0, pick(2) ? "LINE" : "CIRCLE");
                pair(10, number());
                pair(20, number());
                pair(11, number());
                pair(40, "1.5");
                if (pick(2)) pair(39, "2.0");
                break;
            case 5:
                pair(0, pick(2) ? "SOLID" : "TRACE");
                for (int code : {10, 20, 11, 21, 12, 22}) pair(code, number());
                break;
            case 6:
                pair(0, "LWPOLYLINE");
                pair(90, "2");
                for (int code : {10, 20, 10, 20}) pair(code, number());
                pair(39, "1.0");
                break;
            case 7:
                pair(0, "ACAD_PROXY_ENTITY");
                pair(90, "498");
                break;
            case 8:
                pair(0, "3DSOLID");
                pair(100, "AcDbModelerGeometry");
                break;
            case 9:
                pair(0, "ARC");
                for (int code : {10, 20, 40, 50, 51}) pair(code, number());
                pair(39, "0.5");
                break;
            case 10:
                pair(0, pick(2) ? "BLOCK" : "ENDBLK");
                pair(8, "0");
                break;
            default:
                pair(0, pick(2) ? "TEXT" : "HATCH");
                pair(1, "3DFACE");
                pair(67, "0");
                break;
        }
    };
    auto section = [&](const char* name) {
        pair(0, "SECTION");
        pair(2, name);
    };
    auto block = [&](const char* name, int faces) {
        pair(0, "BLOCK");
        pair(8, "0");
        pair(2, name);
        pair(10, "0.0");
        pair(20, "0.0");
        pair(30, "0.0");
        for (int i = 0; i < faces; ++i) face(true);
        pair(0, "ENDBLK");
    };
    section("HEADER");
    pair(9, "$ACADVER");
    pair(1, "AC1015");
    pair(0, "ENDSEC");
    section("BLOCKS");
    block("EARLY", 3);
    pair(0, "ENDSEC");
    section("ENTITIES");
    const int entities = 300 + pick(300);
    for (int i = 0; i < entities; ++i) {
        // Long runs of faces, as drawings have them, and runs of other entities.
        if (pick(40) == 0)
            for (int k = pick(6); k >= 0; --k) other(lateBlock);
        else if (pick(6) == 0)
            other(lateBlock);
        else
            face(false);
    }
    pair(0, "ENDSEC");
    if (lateBlock) {
        section("BLOCKS");
        block("LATE", 2);
        pair(0, "ENDSEC");
    }
    section("OBJECTS");
    pair(0, "DICTIONARY");
    pair(3, "3DFACE");
    pair(0, "ENDSEC");
    section("ENTITIES");
    for (int i = pick(40); i >= 0; --i) face(false);
    pair(0, "ENDSEC");
    pair(0, "EOF");
    return d;
}

TEST(SuperCleanInBlocks, GivesWhatOneThreadGivesBetweenEveryKindOfEntity) {
    test::TempDir dir;
    const std::string in = dir.file("in.dxf");
    struct Shape {
        const char* name;
        const char* end;
    };
    for (const Shape shape : {Shape{"CR LF", "\r\n"}, Shape{"LF", "\n"}, Shape{"lone CR", "\r"}}) {
        for (std::uint32_t seed = 1; seed <= 6; ++seed) {
            const bool late = seed % 2 == 0;
            SCOPED_TRACE(std::string(shape.name) + ", seed " + std::to_string(seed) +
                         (late ? ", a block after ENTITIES" : ""));
            test::writeFile(in, mixedDrawing(seed, shape.end, late));
            const Seen one = expectSameInBlocks(in, dir, {61u, 97u, 256u, 1000u, 4099u});
            EXPECT_TRUE(one.status.empty() || one.status.find("BadMesh") == std::string::npos);
            EXPECT_GT(one.faces, 100u);
        }
    }
}

TEST(SuperCleanInBlocks, GivesWhatOneThreadGivesWithAndWithoutTheClosingFace) {
    test::TempDir dir;
    const std::string in = dir.file("in.dxf");
    test::writeFile(in, mixedDrawing(11, "\r\n", true));
    for (bool extra : {true, false}) {
        SCOPED_TRACE(extra ? "closing face" : "no closing face");
        expectSameInBlocks(in, dir, {128u, 2048u}, superClean(1, 0, extra));
    }
}

TEST(SuperCleanInBlocks, GivesWhatOneThreadGivesOnRealGeneratedAndEzdxfDrawings) {
    test::TempDir dir, made;
    std::vector<std::string> drawings;
    for (const auto& e : std::filesystem::directory_iterator(TIDEX_SHARED_DXF))
        if (e.path().extension() == ".dxf") drawings.push_back(e.path().string());
    ASSERT_GE(drawings.size(), 6u) << "the shared drawings are missing";
    const std::string generated = made.file("generated.dxf");
    ASSERT_EQ(std::system((std::string(TIDEX_GENERATE_DRAWING) + " 400 5 " + generated).c_str()), 0);
    drawings.push_back(generated);
    if (test::haveEzdxf()) {
        for (const char* version : {"R2018", "R2000"}) {
            const std::string d = made.file(std::string("ezdxf-") + version);
            const std::string command = std::string(TIDEX_PYTHON) + " " + TIDEX_EZDXF_FACES + " write '" + d +
                                        ".dxf' " + version + " && " + TIDEX_PYTHON + " " + TIDEX_EZDXF_FACES +
                                        " write-flat '" + d + "-flat.dxf' " + version;
            ASSERT_EQ(std::system(command.c_str()), 0);
            drawings.push_back(d + ".dxf");
            drawings.push_back(d + "-flat.dxf");
        }
    }
    for (const std::string& d : drawings) {
        SCOPED_TRACE(d);
        expectSameInBlocks(d, dir, {509u, 4096u});
    }
}

// Failures met in a later block are those, at the same line, that one thread reports; the old
// output stays, and the list shows the lines up to there.
TEST(SuperCleanInBlocks, FailsInItsBlockAsOneThreadDoes) {
    test::TempDir dir;
    const std::string in = dir.file("in.dxf");
    std::string faces = "0\r\nSECTION\r\n2\r\nENTITIES\r\n";
    for (int i = 0; i < 300; ++i)
        faces += "0\r\n3DFACE\r\n8\r\nL\r\n10\r\n1.5\r\n20\r\n2.5\r\n30\r\n" + std::to_string(i) +
                 "\r\n11\r\n4\r\n";
    const std::string face = "0\r\n3DFACE\r\n8\r\nL\r\n10\r\n";
    struct Case {
        const char* name;
        std::string drawing;
        const char* message;  // the end of the message
    };
    const std::vector<Case> cases = {
        {"BadCorner", faces + face + "1.5x\r\n" + faces, "value \"1.5x\" of group code 10 is not a number"},
        {"CornerOutOfRange", faces + face + "1e999\r\n" + faces,
         "value \"1e999\" of group code 10 is out of range"},
        {"BadPaperSpaceFlag", faces + "0\r\nTEXT\r\n67\r\nyes\r\n" + faces,
         "value \"yes\" of group code 67 is not a whole number"},
        {"BadGroupCode", faces + "1x\r\n3\r\n" + faces, "group code \"1x\" is not a whole number"},
        {"CutPairAtTheEnd", faces + face, "input ended after group code 10, before its value"},
        {"EndsInsideEntities", faces + face + "1.0\r\n",
         "input ended inside the ENTITIES section that starts at line 4, before its ENDSEC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(in, c.drawing);
        const Seen one = clean(superClean(1, 0), in, dir);
        EXPECT_TRUE(one.status.ends_with(c.message)) << one.status;
        EXPECT_EQ(one.file, "old output");
        const Seen oneStreamed = streamed(superClean(1, 0), c.drawing, dir);
        EXPECT_TRUE(oneStreamed.status.ends_with(c.message)) << oneStreamed.status;
        for (std::size_t block : {97u, 1000u, 2048u}) {
            EXPECT_EQ(clean(superClean(3, block), in, dir), one) << "blocks of " << block;
            EXPECT_EQ(streamed(superClean(3, block), c.drawing, dir), oneStreamed)
                << "streamed in blocks of " << block;
        }
    }
}

// A LINE gives no face without a thickness, so the threads clean past it; with a group 39 anywhere
// in it they leave it to the pass. Each between runs of faces in writers' order, which the threads
// copy, with the blocks cutting both at many places.
TEST(SuperCleanInBlocks, LinesWithAndWithoutAThicknessAsOneThreadReadsThem) {
    test::TempDir dir;
    const std::string in = dir.file("in.dxf");
    const std::string corners = "10\n1.5\n20\n2.5\n30\n0\n11\n4\n21\n-5\n31\n0\n";
    struct Case {
        const char* name;
        std::string groups;   // the LINE's own, after its type
        const char* message;  // the end of the message one thread gives, or "" for none
    };
    const std::vector<Case> cases = {
        {"NoThickness", "8\n0\n" + corners, ""},
        {"LowerCaseType", "8\nL\n" + corners, ""},
        {"Thickness", "8\n0\n" + corners + "39\n2.5\n", ""},
        {"ThicknessZero", "39\n0\n" + corners, ""},
        {"ThicknessAsExponent", "39\n1e1\n" + corners, ""},
        {"ThicknessInAnApplicationGroup", "102\n{APP\n39\n2\n102\n}\n" + corners, ""},
        {"ThicknessAfterExtendedData", corners + "1001\nAPP\n1040\n1.0\n39\n3\n", ""},
        {"PaperSpaceWithThickness", "67\n1\n39\n2\n" + corners, ""},
        {"CornerNotANumber", "10\nx\n20\n1\n11\n2\n21\n3\n", ""},
        {"CornerNotANumberWithThickness", "10\nx\n20\n1\n11\n2\n21\n3\n39\n1\n",
         "value \"x\" of group code 10 is not a number"},
        {"ThicknessNotANumber", corners + "39\nthick\n", "value \"thick\" of group code 39 is not a number"},
        {"BadPaperSpaceFlag", "67\nyes\n" + corners, "value \"yes\" of group code 67 is not a whole number"},
    };
    for (const char* end : {"\n", "\r\n"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (end[0] == '\r' ? ", CR LF" : ", LF"));
            std::string d = "0\nSECTION\n2\nENTITIES\n";
            for (int run = 0; run < 4; ++run) {
                for (int i = 0; i < 12; ++i)
                    d += "0\n3DFACE\n8\n0\n10\n" + std::to_string(run) +
                         ".5\n20\n1\n30\n2\n11\n3\n21\n4\n31\n5\n12\n6\n"
                         "22\n7\n32\n8\n13\n9\n23\n10\n33\n" +
                         std::to_string(i) + "\n";
                d += std::string("0\n") + (std::string(c.name) == "LowerCaseType" ? "line" : "LINE") + "\n" +
                     c.groups;
            }
            d += "0\nENDSEC\n0\nEOF\n";
            std::string text;
            for (char ch : d) text += ch == '\n' ? std::string(end) : std::string(1, ch);
            test::writeFile(in, text);
            const Seen one = expectSameInBlocks(in, dir, {97u, 256u, 1000u, 4099u});
            if (*c.message == '\0') {
                EXPECT_EQ(one.status, "");
                EXPECT_GE(one.faces, 48u);
            } else {
                EXPECT_TRUE(one.status.ends_with(c.message)) << one.status;
            }
        }
    }
}

// The INSERTs of a block defined after them place more faces than the limit: refused, at the
// same INSERT, before any face is written, as one thread refuses them.
TEST(SuperCleanInBlocks, KeepsTheFaceLimit) {
    test::TempDir dir;
    const std::string in = dir.file("in.dxf");
    std::string d = "0\r\nSECTION\r\n2\r\nENTITIES\r\n";
    std::string faces;
    for (int i = 0; i < 200; ++i)
        faces += "0\r\n3DFACE\r\n10\r\n1\r\n20\r\n2\r\n30\r\n" + std::to_string(i) + "\r\n";
    d += faces + "0\r\nINSERT\r\n2\r\nB\r\n70\r\n30\r\n71\r\n30\r\n" + faces +
         "0\r\nENDSEC\r\n0\r\nSECTION\r\n2\r\nBLOCKS\r\n0\r\nBLOCK\r\n2\r\nB\r\n" + faces +
         "0\r\nENDBLK\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n";
    test::writeFile(in, d);
    for (std::uint64_t limit : {200000u, 1000u}) {
        CleanOptions o = superClean(1, 0);
        o.maxPlacedFaces = limit;
        SCOPED_TRACE("a limit of " + std::to_string(limit));
        const Seen one = expectSameInBlocks(in, dir, {97u, 1500u}, o);
        EXPECT_EQ(one.status.empty(), limit == 200000u) << one.status;
    }
}

// A binary drawing is decoded from start to end, from a file or a pipe: no threads there.
TEST(SuperCleanInBlocks, LeavesBinaryDrawingsAndOneThreadToTheReading) {
    test::TempDir dir;
    const std::string in = dir.file("in.dxf");
    test::BinaryDrawing b(test::BinaryDrawing::Codes::TwoBytes);
    b.text(0, "SECTION").text(2, "ENTITIES");
    for (int i = 0; i < 500; ++i)
        b.text(0, "3DFACE").text(8, "L").real(10, i * 0.25).real(20, 1e-9 * i).real(31, 2.5);
    test::writeFile(in, b.text(0, "ENDSEC").text(0, "EOF").bytes());
    expectSameInBlocks(in, dir, {97u, 1000u});

    LineReader reader;
    ASSERT_TRUE(reader.open(in).ok());
    EXPECT_EQ(FaceSegments::forDrawing(superClean(3, 97), reader), nullptr);
    test::writeFile(in, mixedDrawing(3, "\r\n", false));
    ASSERT_TRUE(reader.open(in).ok());
    EXPECT_NE(FaceSegments::forDrawing(superClean(3, 97), reader), nullptr);
    EXPECT_EQ(FaceSegments::forDrawing(superClean(1, 97), reader), nullptr);
}

using test::largeDrawing;

// Progress rises to the size though the reading skips what the threads cleaned; a cancel half way
// through leaves the old output and no temporary file.
TEST(SuperCleanInBlocks, ReportsProgressAndStopsWhenCancelled) {
    test::TempDir dir;
    const std::string in = dir.file("in.dxf");
    const std::string drawing = largeDrawing();
    test::writeFile(in, drawing);
    const CleanOptions o = superClean(4, 64u << 10);

    std::vector<std::uint64_t> reports;
    CleanHooks hooks;
    hooks.progress = [&](std::uint64_t read, std::uint64_t size) {
        EXPECT_EQ(size, drawing.size());
        reports.push_back(read);
    };
    CleanResult r = runPass(o, in, dir.file("out.dxf"), nullptr, hooks);
    ASSERT_TRUE(r.status.ok()) << r.status.toString();
    ASSERT_GE(reports.size(), 4u);
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_GT(reports[i + 1], reports[i]);
    EXPECT_EQ(reports.back(), drawing.size());

    test::cancelHalfWay(o, in, drawing, dir);
}

// A stream is read once, into the blocks, however it comes: all at once or in small writes with
// pauses between them, empty, shorter than two blocks, ending at a block's end, in a pair, or
// failing; with lines longer than the ring, and blocks defined after the faces that place them.
TEST(SuperCleanInBlocks, FromAStreamGivesWhatOneThreadGivesHoweverItComes) {
    test::TempDir dir;
    const std::string leading = "0\r\nSECTION\r\n2\r\n";
    const std::string drawing = mixedDrawing(21, "\r\n", false);
    const std::string late = mixedDrawing(22, "\n", true);
    // The blocks start at the first entity's type; blanks after the EOF pair make the stream end
    // with a block.
    std::string atABlocksEnd = "0\r\nSECTION\r\n2\r\nENTITIES\r\n";
    for (int i = 0; i < 100; ++i)
        atABlocksEnd += "0\r\n3DFACE\r\n10\r\n1.5\r\n20\r\n" + std::to_string(i) + "\r\n";
    atABlocksEnd += "0\r\nENDSEC\r\n0\r\nEOF\r\n";
    const std::size_t first = atABlocksEnd.find("3DFACE");
    while ((atABlocksEnd.size() - first) % 256 != 0) atABlocksEnd += ' ';
    std::string longLines = "0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < 200; ++i) {
        longLines += "0\n3DFACE\n10\n" + std::to_string(i) + "\n20\n1\n30\n2\n11\n3\n21\n4\n31\n5\n";
        if (i % 40 == 7) longLines += "0\nTEXT\n1\n" + std::string(5000, 'v') + "\n";
    }
    longLines += "0\nENDSEC\n0\nEOF\n";
    const std::string cut = drawing.substr(0, drawing.rfind("\r\n10\r\n") + 6);
    std::vector<test::StreamCase> cases = {
        {"Empty", "", 61, {}},
        {"OnlyTheLeadingLines", leading, 61, {}},
        {"EndingAtABlocksEnd", atABlocksEnd, 256, {}},
        {"BlocksAfterTheirInserts", late, 128, {.piece = 1000}},
        {"LinesLongerThanTheRing", longLines, 61, {}},
        {"CutInAPair", cut, 97, {}},
        {"FailingAfterItsBytes", drawing, 256, {.failAtEnd = true}},
        {"FailingInAPair", cut, 256, {.failAtEnd = true}},
    };
    for (test::StreamCase& c : test::waysAStreamComes(drawing)) cases.push_back(std::move(c));
    for (const test::StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Seen one = streamed(superClean(1, 0), c.drawing, dir, {.failAtEnd = c.feed.failAtEnd});
        EXPECT_EQ(streamed(superClean(3, c.block), c.drawing, dir, c.feed), one);
    }
}

TEST(SuperCleanInBlocks, FromAStreamReportsProgressAndStopsWhenCancelled) {
    test::TempDir dir;
    const std::string drawing = largeDrawing();
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        test::expectStreamProgressAndCancel(superClean(threads, 64u << 10), drawing, dir, false);
    }
}

}  // namespace
}  // namespace tidex

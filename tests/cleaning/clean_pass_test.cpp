// SPDX-License-Identifier: MIT
#include "cleaning/clean_pass.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <random>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cleaning/read/text_compare.h"
#include "tests/support/binary_drawing.h"
#include "tests/support/reference_lines.h"
#include "tests/support/reference_pass.h"
#include "tests/support/shaped_drawing.h"
#include "tests/support/shown_result.h"
#include "tests/support/large_drawing.h"
#include "tests/support/test_files.h"
#include "tests/support/worked_example.h"

namespace tidex {
namespace {

using Lines = std::vector<std::string>;

// Options by name: only what a case turns on is written out.
struct Opt {
    bool strip = false, remove = false, extra = false;
    std::string lines = "0";
};
CleanOptions options(Opt o) {
    return {
        .stripHeader = o.strip, .removeLines = o.remove, .linesToRemove = o.lines, .addExtraFace = o.extra};
}

Lines listLines(const DataList& list) {
    Lines lines;
    for (std::size_t i = 0; i < list.size(); ++i) lines.emplace_back(list.at(i));
    return lines;
}

using test::kWorkedExample;

struct PassCase {
    const char* name;
    Lines input;
    CleanOptions options;
    Lines list;
    std::string faces;
    const char* lineEnd = "\r\n";
};

// Test names already say which case ran; print just that.
void PrintTo(const PassCase& c, std::ostream* os) {
    *os << c.name;
}

class Cleaning : public ::testing::TestWithParam<PassCase> {};

TEST_P(Cleaning, KeepsTheRightLinesAndWritesThemWithAClosingEof) {
    const PassCase& c = GetParam();
    test::TempDir dir;
    test::writeFile(dir.file("in.dxf"), test::joinLines(c.input, c.lineEnd));
    DataList list;
    std::string faces = "stale";
    Status s = test::runShown(c.options, dir.file("in.dxf"), dir.file("out.dxf"), list, faces);
    ASSERT_TRUE(s.ok()) << s.toString();
    EXPECT_EQ(listLines(list), c.list);
    EXPECT_EQ(faces, c.faces);
    EXPECT_EQ(test::readFile(dir.file("out.dxf")), test::joinLines(c.list) + "EOF\r\n");
    EXPECT_EQ(dir.entries(), (Lines{"in.dxf", "out.dxf"}));
    // The slow reading of the same lines agrees.
    Lines trimmed;
    for (const std::string& line : c.input) trimmed.emplace_back(trimBlanks(line));
    EXPECT_EQ(test::ReferencePass(c.options, trimmed).run().list, c.list);
}

INSTANTIATE_TEST_SUITE_P(
    Pass, Cleaning,
    ::testing::Values(
        PassCase{"WorkedExample",
                 kWorkedExample,
                 options({.strip = true, .remove = true, .extra = true, .lines = "2"}),
                 {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "10", "0.0", "20", "0.0", "30", "0.0", "0",
                  "3DFACE", "0", "ENDSEC", "0", "EOF"},
                 "1"},
        PassCase{"LinesTextWithBlanksAndSign",
                 kWorkedExample,
                 options({.strip = true, .remove = true, .extra = true, .lines = " +2\t"}),
                 {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "10", "0.0", "20", "0.0", "30", "0.0", "0",
                  "3DFACE", "0", "ENDSEC", "0", "EOF"},
                 "1"},
        // With "Remove lines" off the section is copied whole and the text is never read.
        PassCase{"RemoveLinesOffKeepsTheEntities",
                 kWorkedExample,
                 options({.extra = true, .lines = "abc"}),
                 {"0",  "SECTION", "2",  "ENTITIES", "0", "3DFACE", "8", "LAYER1", "10", "0.0",
                  "20", "0.0",     "30", "0.0",      "0", "3DFACE", "0", "ENDSEC", "0",  "EOF"},
                 "1"},
        PassCase{"ZeroLinesRemovesNothing",
                 kWorkedExample,
                 options({.remove = true}),
                 {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "8", "LAYER1", "10", "0.0", "20", "0.0",
                  "30", "0.0", "0", "ENDSEC", "0", "EOF"},
                 "1"},
        PassCase{"NegativeLinesRepeatTheKeyword",
                 kWorkedExample,
                 options({.remove = true, .lines = "-1"}),
                 {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "3DFACE", "8", "LAYER1", "10", "0.0", "20",
                  "0.0", "30", "0.0", "0", "ENDSEC", "0", "EOF"},
                 "1"},
        PassCase{"LfDrawingIsWrittenWithCrLf",
                 kWorkedExample,
                 options({.strip = true, .remove = true, .lines = "2"}),
                 {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "10", "0.0", "20", "0.0", "30", "0.0", "0",
                  "ENDSEC", "0", "EOF"},
                 "1",
                 "\n"},
        // A skip that runs over the section's ENDSEC copies on to the next ENDSEC.
        PassCase{"SkipOverEndsecCopiesOn",
                 {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "0", "ENDSEC", "0", "SECTION", "2",
                  "BLOCKS", "0", "ENDSEC", "0", "EOF"},
                 options({.remove = true, .lines = "2"}),
                 {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "0", "SECTION", "2", "BLOCKS", "0",
                  "ENDSEC", "0", "EOF"},
                 "1"},
        // The last line of a skip is kept as text even when it is a 3DFACE keyword.
        PassCase{"KeywordEndingASkipIsText",
                 {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "8", "3DFACE", "10", "1.0", "0", "ENDSEC",
                  "0", "EOF"},
                 options({.remove = true, .lines = "1"}),
                 {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "3DFACE", "10", "1.0", "0", "ENDSEC", "0",
                  "EOF"},
                 "1"},
        PassCase{"KeywordsMatchWholeLinesIgnoringCase",
                 {"0", "SECTION", "2", "Entities", "0", "3dFace", "0", "3DFACE_X", "0", "  3DFACE\t", "0",
                  "endSec", "0", "EOF"},
                 options({.remove = true, .extra = true}),
                 {"0", "SECTION", "2", "Entities", "0", "3dFace", "0", "3DFACE_X", "0", "3DFACE", "0",
                  "3DFACE", "0", "endSec", "0", "EOF"},
                 "2"},
        // A text value with a comma or quotes is one line and stays one line.
        PassCase{"CommaAndQuotesAreData",
                 {"  0", "SECTION", "  2", "ENTITIES", "  0", "TEXT", "  1", "Wing 3, bay C", "  1",
                  "say \"hi\", twice", "  0", "ENDSEC", "  0", "EOF"},
                 options({}),
                 {"0", "SECTION", "2", "ENTITIES", "0", "TEXT", "1", "Wing 3, bay C", "1",
                  "say \"hi\", twice", "0", "ENDSEC", "0", "EOF"},
                 "0"},
        // Comment groups before the first section are not its three leading lines.
        PassCase{"LeadingCommentsSkipped",
                 {"999", "VISION3D DXF", "999", "second, comment", "  0", "SECTION", "  2", "ENTITIES", "  0",
                  "3DFACE", "  8", "0", "  0", "ENDSEC", "  0", "EOF"},
                 options({.remove = true, .lines = "2"}),
                 {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "0", "ENDSEC", "0", "EOF"},
                 "1"},
        // A keyword counts only at its place in the drawing's pairs: 3DFACE and ENDSEC as the value
        // of a group code 0, HEADER and ENTITIES as a section's name.
        PassCase{"TextReading3dfaceIsNoFace",
                 {"0", "SECTION", "2", "ENTITIES", "0", "TEXT", "1", "3DFACE", "0", "LINE", "10", "1.0", "0",
                  "ENDSEC", "0", "EOF"},
                 options({.remove = true, .lines = "2"}),
                 {"0", "SECTION", "2", "ENTITIES", "0", "TEXT", "1", "3DFACE", "0", "LINE", "10", "1.0", "0",
                  "ENDSEC", "0", "EOF"},
                 "0"},
        PassCase{"TextReading3dfaceWithNothingRemoved",
                 {"0", "SECTION", "2", "ENTITIES", "0", "TEXT", "1", "3dface", "0", "3DFACE", "8", "0", "0",
                  "ENDSEC", "0", "EOF"},
                 options({.remove = true}),
                 {"0", "SECTION", "2", "ENTITIES", "0", "TEXT", "1", "3dface", "0", "3DFACE", "8", "0", "0",
                  "ENDSEC", "0", "EOF"},
                 "1"},
        PassCase{
            "LayerNamedEntitiesInTheLayerTable",
            {"0",  "SECTION", "2",  "TABLES",   "0", "TABLE",  "2", "LAYER",  "0", "LAYER",   "2", "ENTITIES",
             "70", "0",       "62", "7",        "0", "ENDTAB", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES",
             "0",  "3DFACE",  "8",  "ENTITIES", "0", "ENDSEC", "0", "EOF"},
            options({.remove = true}),
            {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "8", "ENTITIES", "0", "ENDSEC", "0", "EOF"},
            "1"},
        PassCase{"LayerNamedEntitiesAsCurrentLayer",
                 {"  0", "SECTION", "  2", "HEADER",  "  9", "$CLAYER",  "  8", "ENTITIES",
                  "  0", "ENDSEC",  "  0", "SECTION", "  2", "ENTITIES", "  0", "3DFACE",
                  "  8", "0",       "  0", "ENDSEC",  "  0", "EOF"},
                 options({.remove = true}),
                 {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "8", "0", "0", "ENDSEC", "0", "EOF"},
                 "1"},
        PassCase{"LayerNamedEntitiesAsCurrentLayerStripped",
                 {"  0", "SECTION", "  2", "HEADER",  "  9", "$CLAYER",  "  8", "ENTITIES",
                  "  0", "ENDSEC",  "  0", "SECTION", "  2", "ENTITIES", "  0", "3DFACE",
                  "  8", "0",       "  0", "ENDSEC",  "  0", "EOF"},
                 options({.strip = true, .remove = true}),
                 {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "8", "0", "0", "ENDSEC", "0", "EOF"},
                 "1"},
        // A header variable that reads ENDSEC does not end the header's skip.
        PassCase{"HeaderValueEndsecInsideAStrippedHeader",
                 {"0",  "SECTION", "2",        "HEADER", "9",      "$CLAYER", "8",       "ENDSEC", "9",
                  "$X", "1",       "ENTITIES", "0",      "ENDSEC", "0",       "SECTION", "2",      "ENTITIES",
                  "0",  "3DFACE",  "8",        "0",      "0",      "ENDSEC",  "0",       "EOF"},
                 options({.strip = true, .remove = true}),
                 {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "8", "0", "0", "ENDSEC", "0", "EOF"},
                 "1"},
        PassCase{"TextReadingEntitiesInABlock",
                 {"0", "SECTION",  "2", "BLOCKS", "0", "BLOCK",  "2", "B",       "0", "TEXT",
                  "1", "ENTITIES", "0", "ENDBLK", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES",
                  "0", "3DFACE",   "8", "0",      "0", "ENDSEC", "0", "EOF"},
                 options({.remove = true}),
                 {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "8", "0", "0", "ENDSEC", "0", "EOF"},
                 "1"},
        PassCase{"FacesOnLayersNamedEndsecAnd3dface",
                 {"0", "SECTION", "2", "ENTITIES", "0",  "3DFACE", "8", "ENDSEC", "10", "0.0",
                  "0", "3DFACE",  "8", "3DFACE",   "10", "1.0",    "0", "ENDSEC", "0",  "EOF"},
                 options({.remove = true}),
                 {"0", "SECTION", "2", "ENTITIES", "0",  "3DFACE", "8", "ENDSEC", "10", "0.0",
                  "0", "3DFACE",  "8", "3DFACE",   "10", "1.0",    "0", "ENDSEC", "0",  "EOF"},
                 "2"},
        PassCase{
            "HeaderAsAValueOutsideTheHeader",
            {"0", "SECTION",  "2", "CLASSES", "0", "CLASS",  "1", "HEADER", "0", "ENDSEC", "0", "SECTION",
             "2", "ENTITIES", "0", "3DFACE",  "8", "HEADER", "0", "ENDSEC", "0", "EOF"},
            options({.strip = true, .remove = true, .lines = "2"}),
            {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "0", "ENDSEC", "0", "EOF"},
            "1"},
        // A later ENTITIES section is one of its own, opened by its own three lines.
        PassCase{"TwoEntitiesSections",
                 {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "8", "A",       "0", "ENDSEC",
                  "0", "SECTION", "2", "BLOCKS",   "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES",
                  "0", "3DFACE",  "8", "B",        "0", "ENDSEC", "0", "EOF"},
                 options({.remove = true, .extra = true}),
                 {"0",      "SECTION", "2",      "ENTITIES", "0",       "3DFACE", "8",        "A",  "0",
                  "3DFACE", "0",       "ENDSEC", "0",        "SECTION", "2",      "ENTITIES", "0",  "3DFACE",
                  "8",      "B",       "0",      "3DFACE",   "0",       "ENDSEC", "0",        "EOF"},
                 "2"},
        // Group codes may be written with blanks, a sign or leading zeros.
        PassCase{"GroupCodesAsAnyWholeNumber",
                 {"0", "SECTION", "2", "ENTITIES", "+0", "3DFACE", "8", "0", "00", "3DFACE", "8", "0", "  0",
                  "ENDSEC", "0", "EOF"},
                 options({.remove = true, .lines = "2"}),
                 {"0", "SECTION", "2", "ENTITIES", "+0", "3DFACE", "00", "3DFACE", "0", "ENDSEC", "0", "EOF"},
                 "2"},
        PassCase{"NoEntitiesSection",
                 {"0", "SECTION", "2", "HEADER", "0", "ENDSEC", "0", "EOF"},
                 options({.strip = true, .remove = true, .extra = true, .lines = "2"}),
                 {"0", "SECTION", "2", "0", "EOF"},
                 "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts beyond 16 bits: more than 32,767 faces, and a skip of 32,768 lines.
TEST(CleaningLimits, ManyFacesAndTheLargestSkip) {
    test::TempDir dir;
    Lines input = {"0", "SECTION", "2", "ENTITIES"};
    for (int i = 0; i < 33000; ++i) input.insert(input.end(), {"0", "3DFACE", "8", "L"});
    input.insert(input.end(), {"0", "ENDSEC", "0", "EOF"});
    test::writeFile(dir.file("many.dxf"), test::joinLines(input));
    DataList list;
    std::string faces;
    ASSERT_TRUE(test::runShown(options({.remove = true, .extra = true, .lines = "2"}), dir.file("many.dxf"),
                               dir.file("out.dxf"), list, faces)
                    .ok());
    EXPECT_EQ(faces, "33000");
    EXPECT_EQ(list.size(), 4 + 33000 * 2 + 4 + 2u);

    Lines skip = {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE"};
    for (int i = 0; i < 32767; ++i) skip.push_back("dropped");
    skip.insert(skip.end(), {"kept", "0", "ENDSEC", "0", "EOF"});
    test::writeFile(dir.file("skip.dxf"), test::joinLines(skip));
    ASSERT_TRUE(test::runShown(options({.remove = true, .lines = "32767"}), dir.file("skip.dxf"),
                               dir.file("out.dxf"), list, faces)
                    .ok());
    EXPECT_EQ(listLines(list),
              (Lines{"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "kept", "0", "ENDSEC", "0", "EOF"}));
}

// Drawings of many lines in every shape a writer may give them, against the obvious reading of
// the same bytes: the section is copied in chunks wherever the line ends and blanks allow it and
// one line at a time elsewhere, and the two must meet exactly, across chunks and blocks.
using test::Blanks;
using test::Ends;
struct ShapesCase {
    const char* name;
    Ends ends;
    Blanks blanks;
    CleanOptions options;
    int lines;
};

void PrintTo(const ShapesCase& c, std::ostream* os) {
    *os << c.name;
}

std::string shapedDrawing(const ShapesCase& c, std::uint32_t seed) {
    return test::shapedDrawing(c.ends, c.blanks, c.lines, seed);
}

class CleaningLineShapes : public ::testing::TestWithParam<ShapesCase> {};

TEST_P(CleaningLineShapes, GiveTheLinesAPlainReadingGives) {
    const ShapesCase& c = GetParam();
    test::TempDir dir;
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string drawing = shapedDrawing(c, seed);
        test::writeFile(dir.file("in.dxf"), drawing);
        const test::ReferenceResult reference = test::ReferencePass(c.options, test::referenceLines(drawing)).run();
        ASSERT_TRUE(reference.ok);
        const Lines& want = reference.list;
        const std::uint64_t faces = reference.faces;
        const std::string wantFile = test::joinLines(want) + "EOF\r\n";

        DataList list;
        CleanResult shown = runPass(c.options, dir.file("in.dxf"), dir.file("out.dxf"), &list);
        ASSERT_TRUE(shown.status.ok()) << shown.status.toString();
        EXPECT_EQ(shown.faces, faces);
        EXPECT_EQ(shown.notes.polylines, reference.notes.polylines);
        EXPECT_EQ(shown.notes.meshes, reference.notes.meshes);
        EXPECT_EQ(shown.notes.inserts, reference.notes.inserts);
        ASSERT_EQ(list.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(list.at(i), want[i]) << "list line " << i;
        EXPECT_TRUE(test::readFile(dir.file("out.dxf")) == wantFile);

        // The command line keeps no list.
        CleanResult plain = runPass(c.options, dir.file("in.dxf"), dir.file("out2.dxf"));
        ASSERT_TRUE(plain.status.ok()) << plain.status.toString();
        EXPECT_EQ(plain.faces, faces);
        EXPECT_TRUE(test::readFile(dir.file("out2.dxf")) == wantFile);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pass, CleaningLineShapes,
    ::testing::Values(
        ShapesCase{"LfTwoDropped", Ends::Lf, Blanks::None, options({.remove = true, .extra = true, .lines = "2"}),
                   30000},
        ShapesCase{"CrLfTwoDroppedLeadingBlanks", Ends::CrLf, Blanks::Leading,
                   options({.strip = true, .remove = true, .lines = "2"}), 30000},
        ShapesCase{"CrLfRemoveOff", Ends::CrLf, Blanks::Leading, options({.extra = true, .lines = "x"}), 30000},
        ShapesCase{"CrLfNegativeSkip", Ends::CrLf, Blanks::None, options({.remove = true, .lines = "-1"}),
                   30000},
        ShapesCase{"LfLongSkip", Ends::Lf, Blanks::Leading, options({.remove = true, .lines = "70"}), 30000},
        ShapesCase{"MixedEndsAndBlanks", Ends::Mixed, Blanks::Anywhere,
                   options({.remove = true, .extra = true, .lines = "1"}), 30000},
        ShapesCase{"CrLfBlanksEverywhere", Ends::CrLf, Blanks::Anywhere, options({.remove = true, .lines = "3"}),
                   30000},
        // Past the reader's first block of 1 MiB.
        ShapesCase{"CrLfAcrossBlocks", Ends::CrLf, Blanks::Leading,
                   options({.remove = true, .extra = true, .lines = "2"}), 160000}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    std::string input;  // "-" for no input file at all
    CleanOptions options;
    std::string message;  // {in} stands for the input's path
    Lines list;           // what the list shows afterwards
    std::string faces;
};

// Test names already say which case ran; print just that.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

std::string expand(std::string text, const std::string& in) {
    for (auto at = text.find("{in}"); at != std::string::npos; at = text.find("{in}"))
        text.replace(at, 4, in);
    return text;
}

class CleaningFailure : public ::testing::TestWithParam<FailureCase> {};

// A failed pass says where and why, shows how far it came, and leaves the output file alone.
TEST_P(CleaningFailure, ReportsWhereAndLeavesTheOutputAlone) {
    const FailureCase& c = GetParam();
    test::TempDir dir;
    std::string in = dir.file("in.dxf");
    if (c.input != "-") test::writeFile(in, c.input);
    test::writeFile(dir.file("out.dxf"), "old output");
    DataList list;
    list.append("previous");
    std::string faces = "7";

    Status s = test::runShown(c.options, in, dir.file("out.dxf"), list, faces);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.toString(), expand(c.message, in));
    EXPECT_EQ(listLines(list), c.list);
    EXPECT_EQ(faces, c.faces);
    EXPECT_EQ(test::readFile(dir.file("out.dxf")), "old output");
    EXPECT_EQ(dir.entries().size(), c.input == "-" ? 1u : 2u);
}

const std::string kOneFace =
    "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\n3DFACE\r\n  8\r\n0\r\n  0\r\nENDSEC\r\n";
const Lines kUpToFace = {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE"};

FailureCase badLines(const char* name, const char* text) {
    return {name,
            kOneFace,
            options({.remove = true, .lines = text}),
            std::string("{in}:6: \"# lines\" value \"") + text +
                "\" is not a whole number from -32768 to 32767 (3DFACE at line 6)",
            kUpToFace,
            ""};
}

INSTANTIATE_TEST_SUITE_P(
    Pass, CleaningFailure,
    ::testing::Values(
        FailureCase{"MissingInput",
                    "-",
                    options({.extra = true}),
                    "{in}: cannot be opened: No such file or directory",
                    {"previous"},
                    "7"},
        // A binary drawing fails where its text form would, and where its bytes do.
        FailureCase{
            "BinaryEntitiesWithoutEndsec",
            test::BinaryDrawing(test::BinaryDrawing::Codes::TwoBytes)
                .text(0, "SECTION")
                .text(2, "ENTITIES")
                .text(0, "3DFACE")
                .real(10, 1)
                .bytes(),
            options({.extra = true}),
            "{in}:8: input ended inside the ENTITIES section that starts at line 4, before its ENDSEC",
            {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "10", "1.0"},
            ""},
        FailureCase{"BinaryCutInsideAValue",
                    test::BinaryDrawing(test::BinaryDrawing::Codes::OneByte)
                        .text(0, "SECTION")
                        .text(2, "ENTITIES")
                        .text(0, "3DFACE")
                        .raw("\x0a\x01\x02")
                        .bytes(),
                    options({.extra = true}),
                    "{in}:8: binary drawing ended inside the value of group code 10: 8 bytes needed, 2 left",
                    {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "10"},
                    ""},
        FailureCase{"BinaryOpeningWithNoGroupCode",
                    test::BinaryDrawing(test::BinaryDrawing::Codes::OneByte).raw("\x51not a drawing").bytes(),
                    options({.extra = true}),
                    "{in}:1: binary drawing holds group code 81, which no DXF group has: the drawing is "
                    "damaged or not a DXF drawing",
                    {},
                    ""},
        FailureCase{"FewerThanThreeLines",
                    "  0\r\nSECTION\r\n",
                    options({.extra = true}),
                    "{in}:2: input ended before the three leading lines (0, SECTION, 2) were read",
                    {"0", "SECTION"},
                    ""},
        FailureCase{"CommentWithoutItsText",
                    "999\r\n",
                    options({.extra = true}),
                    "{in}:1: input ended inside a 999 comment group, before its comment",
                    {},
                    ""},
        // Anything that does not open with a group code is no drawing, and must not replace the
        // previous output with an empty one.
        FailureCase{"ProgramNotADrawing",
                    std::string("\x7f"
                                "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\n0\nENTITIES\n",
                                28),
                    options({.extra = true}),
                    "{in}:1: is not a DXF drawing: it does not start with the group code 0 or a 999 comment",
                    {},
                    ""},
        FailureCase{"TextNotADrawing",
                    "Dear customer,\r\n  0\r\nSECTION\r\n",
                    options({.extra = true}),
                    "{in}:1: is not a DXF drawing: it does not start with the group code 0 or a 999 comment",
                    {},
                    ""},
        FailureCase{"HeaderWithoutEndsec",
                    "0\r\nSECTION\r\n2\r\nHEADER\r\n9\r\n$X\r\n",
                    options({.strip = true, .extra = true}),
                    "{in}:6: input ended inside the HEADER section that starts at line 4, before its ENDSEC",
                    {"0", "SECTION", "2"},
                    ""},
        FailureCase{
            "EntitiesWithoutEndsec",
            "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\n3DFACE\r\n10\r\n1.0",
            options({.extra = true}),
            "{in}:8: input ended inside the ENTITIES section that starts at line 4, before its ENDSEC",
            {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "10", "1.0"},
            ""},
        FailureCase{"SkipPastTheEnd", "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\n3DFACE\r\n8\r\n",
                    options({.remove = true, .lines = "5"}),
                    "{in}:7: input ended while dropping the 5 lines after the 3DFACE at line 6", kUpToFace,
                    ""},
        badLines("LinesTextIsLetters", "abc"), badLines("LinesTextIsAFraction", "2.5"),
        badLines("LinesTextTooLarge", "40000"), badLines("LinesTextBelowRange", "-32769"),
        badLines("LinesTextEmpty", ""), badLines("LinesTextOnlyASign", "-")),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CleaningOutput, AnOutputThatCannotBeWrittenStillShowsTheNewResult) {
    test::TempDir dir;
    test::writeFile(dir.file("in.dxf"), kOneFace);
    DataList list;
    std::string faces;
    Status s = test::runShown(options({.remove = true, .extra = true, .lines = "2"}), dir.file("in.dxf"), "",
                              list, faces);
    EXPECT_EQ(s.toString(), "(no output file): no output file is named");
    EXPECT_EQ(listLines(list), (Lines{"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "0", "3DFACE", "0",
                                      "ENDSEC", "0", "EOF"}));
    EXPECT_EQ(faces, "1");
    list.clear();
    faces.clear();
    s = test::runShown(options({.remove = true, .extra = true, .lines = "2"}), dir.file("in.dxf"),
                       dir.file("no/out.dxf"), list, faces);
    EXPECT_EQ(s.kind(), Status::Kind::OpenOutput);
    EXPECT_EQ(listLines(list), (Lines{"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "0", "3DFACE", "0",
                                      "ENDSEC", "0", "EOF"}));
    EXPECT_EQ(faces, "1");
    EXPECT_EQ(dir.entries(), (Lines{"in.dxf"}));
}

TEST(CleaningOutput, OutputOverItsOwnInputIsReplacedOnlyByTheWholeResult) {
    test::TempDir dir;
    std::string path = dir.file("wall.dxf");
    test::writeFile(path, test::joinLines(kWorkedExample));
    DataList list;
    std::string faces;
    ASSERT_TRUE(test::runShown(options({.strip = true, .remove = true, .extra = true, .lines = "2"}), path,
                               path, list, faces)
                    .ok());
    std::string cleaned = test::readFile(path);
    EXPECT_EQ(cleaned, test::joinLines(listLines(list)) + "EOF\r\n");

    // Cleaning the result again fails at its "# lines" text: the file stays as it was.
    EXPECT_FALSE(test::runShown(options({.strip = true, .remove = true, .extra = true, .lines = "x"}), path,
                                path, list, faces)
                     .ok());
    EXPECT_EQ(test::readFile(path), cleaned);
    EXPECT_EQ(dir.entries(), (Lines{"wall.dxf"}));
}

// The entities whose faces only Super Clean writes are counted where they stand as entities, in
// the section only, for the hint after the count; a layer or text of the same name is none.
TEST(CleaningNotes, CountsPolylinesMeshesAndInsertsOfTheSection) {
    test::TempDir dir;
    const Lines input = {"0", "SECTION", "2", "BLOCKS", "0", "POLYLINE", "0", "ENDSEC", "0", "SECTION", "2",
                         "ENTITIES", "0", "POLYLINE", "8", "MESH", "0", "VERTEX", "0", "SEQEND", "0", "polyline",
                         "0", "Mesh", "0", "INSERT", "2", "INSERT", "0", "TEXT", "1", "POLYLINE", "0", "ENDSEC",
                         "0", "EOF"};
    test::writeFile(dir.file("in.dxf"), test::joinLines(input));
    const CleanResult r = runPass(options({.remove = true}), dir.file("in.dxf"), dir.file("out.dxf"));
    ASSERT_TRUE(r.status.ok()) << r.status.toString();
    EXPECT_EQ(r.notes.polylines, 2u);
    EXPECT_EQ(r.notes.meshes, 1u);
    EXPECT_EQ(r.notes.inserts, 1u);
    EXPECT_EQ(noteLines(r.notes, dir.file("in.dxf"), "--super-clean"),
              (Lines{dir.file("in.dxf") +
                     ": the section also holds 2 POLYLINE, 1 MESH and 1 INSERT, which may hold faces that "
                     "--super-clean writes"}));

    // A drawing of faces alone has nothing to say.
    test::writeFile(dir.file("in.dxf"), test::joinLines(kWorkedExample));
    EXPECT_TRUE(noteLines(runPass(options({}), dir.file("in.dxf"), dir.file("out.dxf")).notes,
                          dir.file("in.dxf"), "--super-clean")
                    .empty());
}

// What Super Clean left out is said in one line, by kind, in a fixed order, each count with its
// own word for one; nothing when nothing was left out.
TEST(CleaningNotes, LeftOutKindsMakeOneLine) {
    using LeftOut = CleanResult::Notes::LeftOut;
    struct Case {
        LeftOut leftOut;
        std::vector<CleanResult::Notes::BodiesLeftOut> bodies;
        std::string said;
    };
    LeftOut both;
    both.proxyEntities = 2;
    both.widePolylines = 4;
    LeftOut one;
    one.widePolylines = 1;
    LeftOut proxies;
    proxies.proxyEntities = 1;
    const std::vector<CleanResult::Notes::BodiesLeftOut> bodies = {
        {.kind = "3DSOLID", .curvedFaces = 12, .curvedBodies = 3},
        {.kind = "BODY", .curvedFaces = 1, .curvedBodies = 1},
        {.kind = "REGION", .unreadable = 2, .firstReason = "unknown ACIS version 400"}};
    const Case cases[] = {
        {both, bodies,
         "left out 12 curved faces of 3 3DSOLID, 1 curved face of 1 BODY, 2 REGION whose ACIS data cannot be "
         "read (unknown ACIS version 400), 2 ACAD_PROXY_ENTITY, 4 wide polylines"},
        {one, {}, "left out 1 wide polyline"},
        {proxies, {}, "left out 1 ACAD_PROXY_ENTITY"},
    };
    for (const Case& c : cases) {
        CleanResult::Notes notes;
        notes.leftOut = c.leftOut;
        notes.bodies = c.bodies;
        EXPECT_EQ(noteLines(notes, "house.dxf", "--super-clean"), (Lines{"house.dxf: " + c.said}));
    }
    // A block's counts add to model space's.
    CleanResult::Notes notes;
    notes.leftOut.add(both);
    notes.leftOut.add(both);
    EXPECT_EQ(notes.leftOut.proxyEntities, 4u);
    EXPECT_EQ(notes.leftOut.widePolylines, 8u);
    EXPECT_TRUE(noteLines(CleanResult::Notes{}, "house.dxf", "--super-clean").empty());
}

TEST(CleaningOutput, ASecondPassStartsFromAnEmptyList) {
    test::TempDir dir;
    test::writeFile(dir.file("in.dxf"), test::joinLines(kWorkedExample));
    DataList list;
    std::string faces;
    ASSERT_TRUE(test::runShown(options({.strip = true, .remove = true, .extra = true, .lines = "2"}),
                               dir.file("in.dxf"), dir.file("a.dxf"), list, faces)
                    .ok());
    Lines first = listLines(list);
    ASSERT_TRUE(test::runShown(options({.strip = true, .remove = true, .extra = true, .lines = "2"}),
                               dir.file("in.dxf"), dir.file("b.dxf"), list, faces)
                    .ok());
    EXPECT_EQ(listLines(list), first);
    EXPECT_EQ(test::readFile(dir.file("a.dxf")), test::readFile(dir.file("b.dxf")));
}

// A drawing of many megabytes, so that a pass reads it in many blocks.
using test::largeDrawing;

// A result of many buffers streams into the output while its own input is read; the list then
// views the file that took the input's name.
TEST(CleaningOutput, ALargeResultOverItsOwnInputIsWholeAndTheListViewsIt) {
    test::TempDir dir;
    const std::string path = dir.file("wall.dxf");
    const std::string drawing = largeDrawing();
    test::writeFile(path, drawing);
    DataList list;
    std::string faces;
    ASSERT_TRUE(test::runShown(options({.remove = true, .lines = "2"}), path, path, list, faces).ok());
    const std::string cleaned = test::readFile(path);
    EXPECT_TRUE(cleaned == std::string(list.bytes()) + "EOF\r\n");
    const std::size_t count = std::stoul(faces);
    EXPECT_EQ(count, (drawing.size() - 29 - 23) / 51);
    ASSERT_EQ(list.size(), 4 + 8 * count + 4);
    EXPECT_EQ(list.at(4 + 8 * (count - 1)), "0");
    EXPECT_EQ(list.at(4 + 8 * (count - 1) + 1), "3DFACE");
    EXPECT_EQ(list.at(list.size() - 3), "ENDSEC");
    EXPECT_EQ(dir.entries(), (Lines{"wall.dxf"}));
}

// A large drawing gets the disk room of an output as large as itself at once; a result much
// smaller than the drawing (a long header stripped) must give back what it did not use.
TEST(CleaningOutput, AResultSmallerThanItsLargeDrawingKeepsNoRoomPastItsEnd) {
    test::TempDir dir;
    std::string drawing = "  0\r\nSECTION\r\n  2\r\nHEADER\r\n";
    while (drawing.size() < (12u << 20)) drawing += "  9\r\n$NOTE\r\n  1\r\nsome header value\r\n";
    drawing += "  0\r\nENDSEC\r\n" + kOneFace;
    test::writeFile(dir.file("in.dxf"), drawing);
    DataList list;
    std::string faces;
    ASSERT_TRUE(
        test::runShown(options({.strip = true}), dir.file("in.dxf"), dir.file("out.dxf"), list, faces).ok());
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("out.dxf").c_str(), &st), 0);
    EXPECT_LT(st.st_size, 4096);
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 1u << 20) << "room left allocated past the end";
}

TEST(CleaningHooks, ProgressRisesInStepsAndReachesTheSize) {
    test::TempDir dir;
    const std::string drawing = largeDrawing();
    test::writeFile(dir.file("in.dxf"), drawing);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    CleanHooks hooks;
    hooks.progress = [&](std::uint64_t read, std::uint64_t size) { reports.emplace_back(read, size); };
    const CleanResult r = runPass(options({.remove = true, .lines = "2"}), dir.file("in.dxf"),
                                  dir.file("out.dxf"), nullptr, hooks);
    ASSERT_TRUE(r.status.ok()) << r.status.toString();
    ASSERT_GE(reports.size(), 4u);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].second, drawing.size());
        // A step apart, but for the last report, which comes when the whole input is read.
        if (i + 2 < reports.size()) {
            EXPECT_GE(reports[i + 1].first, reports[i].first + kProgressStep) << i;
        } else if (i + 1 < reports.size()) {
            EXPECT_GT(reports[i + 1].first, reports[i].first);
        }
    }
    EXPECT_EQ(reports.back().first, drawing.size());
}

struct CancelCase {
    const char* name;
    double at;     // the share of the input read when the caller asks to stop
    bool inPlace;  // the output is the input itself
};

void PrintTo(const CancelCase& c, std::ostream* os) {
    *os << c.name;
}

class CleaningCancelled : public ::testing::TestWithParam<CancelCase> {};

// A cancelled pass says so and changes no file: the old output stays and no temporary file is left.
TEST_P(CleaningCancelled, ChangesNoFile) {
    const CancelCase& c = GetParam();
    test::TempDir dir;
    const std::string drawing = largeDrawing();
    const std::string in = dir.file("in.dxf");
    const std::string out = c.inPlace ? in : dir.file("out.dxf");
    test::writeFile(in, drawing);
    if (!c.inPlace) test::writeFile(out, "old output");
    std::atomic<bool> cancel{false};
    std::uint64_t readWhenAsked = 0, reportsAfter = 0;
    CleanHooks hooks;
    hooks.cancel = &cancel;
    hooks.progress = [&](std::uint64_t read, std::uint64_t size) {
        if (cancel) ++reportsAfter;
        if (!cancel && read >= c.at * size) {
            readWhenAsked = read;
            cancel = true;
        }
    };
    DataList list;
    const CleanResult r = runPass(options({.remove = true, .lines = "2"}), in, out, &list, hooks);
    EXPECT_EQ(r.status.kind(), Status::Kind::Cancelled);
    EXPECT_EQ(r.status.toString(), in + ": cleaning cancelled");
    EXPECT_FALSE(r.counted);
    EXPECT_FALSE(r.outputReplaced);
    EXPECT_LT(readWhenAsked, drawing.size());
    EXPECT_EQ(reportsAfter, 0u) << "the pass read on after it was asked to stop";
    EXPECT_EQ(test::readFile(in), drawing);
    if (!c.inPlace) {
        EXPECT_EQ(test::readFile(out), "old output");
    }
    EXPECT_EQ(dir.entries(), c.inPlace ? Lines{"in.dxf"} : (Lines{"in.dxf", "out.dxf"}));
}

INSTANTIATE_TEST_SUITE_P(Hooks, CleaningCancelled,
                         ::testing::Values(CancelCase{"AtTheFirstReport", 0.0, false},
                                           CancelCase{"HalfWay", 0.5, false},
                                           CancelCase{"HalfWayOverItsOwnInput", 0.5, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LinesToRemoveText, WholeNumbersInSixteenBitsOnly) {
    EXPECT_EQ(parseLinesToRemove("2"), 2);
    EXPECT_EQ(parseLinesToRemove(" \t-32768 "), -32768);
    EXPECT_EQ(parseLinesToRemove("+32767"), 32767);
    EXPECT_EQ(parseLinesToRemove("007"), 7);
    for (const char* bad :
         {"32768", "-32769", "99999999999999999999", "1 2", "0x10", "1e2", "+", "", " ", "2,"})
        EXPECT_EQ(parseLinesToRemove(bad), std::nullopt) << bad;
}

// The one file the front ends guard: the same device and inode by whatever path, never a file
// that differs only in content, a name that does not exist yet, or a standard stream.
TEST(OutputIsInput, SameDeviceAndInodeByAnyPath) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    test::writeFile(dir.file("in.dxf"), "x");
    test::writeFile(dir.file("copy.dxf"), "x");
    fs::create_directory(dir.path() / "sub");
    fs::create_hard_link(dir.file("in.dxf"), dir.file("hard.dxf"));
    fs::create_symlink("in.dxf", dir.file("link.dxf"));
    fs::create_symlink("gone.dxf", dir.file("dangling.dxf"));
    const struct {
        const char* input;
        const char* output;
        StandardStreams streams;
        bool same;
    } cases[] = {
        {"in.dxf", "in.dxf", {}, true},
        {"in.dxf", "sub/../in.dxf", {}, true},
        {"in.dxf", "hard.dxf", {}, true},
        {"in.dxf", "link.dxf", {}, true},
        {"link.dxf", "in.dxf", {}, true},
        {"in.dxf", "copy.dxf", {}, false},
        {"in.dxf", "new.dxf", {}, false},
        {"in.dxf", "dangling.dxf", {}, false},
        {"missing.dxf", "missing.dxf", {}, false},
        {"in.dxf", "in.dxf", {.input = true}, false},
        {"in.dxf", "in.dxf", {.output = true}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outputIsInput(dir.file(c.input), dir.file(c.output), c.streams), c.same)
            << c.input << " -> " << c.output;
}

}  // namespace
}  // namespace tidex

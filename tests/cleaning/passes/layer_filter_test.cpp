// SPDX-License-Identifier: MIT
// Super Clean's choice of layers: the patterns, and which faces of a small drawing each choice
// writes, a block's faces on layer "0" going with the INSERT that places them, level by level.

#include "cleaning/passes/layer_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cleaning/clean_pass.h"
#include "tests/support/test_files.h"

namespace tidex {
namespace {

using Lines = std::vector<std::string>;

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(LayerMatches, StarAndQuestionMarkIgnoringCase) {
    const MatchCase cases[] = {
        {"WALL", "wall", true},     {"wall", "walls", false},  {"wall*", "WALL_1", true},
        {"wall*", "wal", false},    {"*", "", true},           {"?", "", false},
        {"?", "A", true},           {"??", "A", false},        {"w?ll", "WxLL", true},
        {"*_1", "wall_1", true},    {"*_1", "wall_12", false}, {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false}, {"**", "x", true},         {"*a", "aaa", true},
        {"[ab]", "a", false},       {"[ab]", "[AB]", true},    {"\\*", "\\anything", true},
        {"Ä*", "ä", false},         {"Ä*", "Äx", true},        {"*.*", "a.b", true},
        {"*.*", "ab", false},       {"*?", "", false},         {"a*?", "ab", true},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(layerMatches(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

TEST(LayerMatches, ManyStarsOnALongNameStayQuick) {
    const std::string name(10000, 'a');
    EXPECT_FALSE(layerMatches("*a*a*a*a*a*a*a*a*a*a*b", name));
    EXPECT_TRUE(layerMatches("*a*a*a*a*a*a*a*a*a*a*", name));
}

TEST(LayerPatternList, SplitsAtCommasAndRefusesEmptyPatterns) {
    EXPECT_EQ(parseLayerPatterns("A"), (std::vector<std::string>{"A"}));
    EXPECT_EQ(parseLayerPatterns("wall*,B ,?"), (std::vector<std::string>{"wall*", "B ", "?"}));
    for (const char* bad : {"", ",", "A,", ",A", "A,,B"}) EXPECT_FALSE(parseLayerPatterns(bad)) << bad;
}

// ---- A drawing with faces on several layers ----
//
// Each face is told by its first corner. Model space: a1 on A, b2 on B, w3 on wall_1, z4 on "0",
// pf a polyface on A whose vertices are on "0". Block P: a face on "0" and one on A. Block N:
// P on C and P on "0". Model space places P on B and N on E.

Lines face(const std::string& layer, int x, int y) {
    const std::string xs = std::to_string(x), ys = std::to_string(y);
    return {"  0",     "3DFACE", "  8", layer, " 10", xs,    " 20", ys,    " 30",     "0",   " 11",
            xs + ".5", " 21",    ys,    " 31", "0",   " 12", xs,    " 22", ys + ".5", " 32", "0"};
}

Lines vertex(const Lines& groups) {
    return Lines{"  0", "VERTEX", "  8", "0"} + groups;
}

Lines polyface(const std::string& layer, int x) {
    const std::string xs = std::to_string(x);
    return Lines{"  0", "POLYLINE", "  8", layer, " 66", "1", " 70", "64", " 71", "3", " 72", "1"} +
           vertex({" 10", xs, " 20", "0", " 30", "0", " 70", "192"}) +
           vertex({" 10", xs + ".5", " 20", "0", " 30", "0", " 70", "192"}) +
           vertex({" 10", xs, " 20", "0.5", " 30", "0", " 70", "192"}) +
           vertex({" 10", "0", " 20", "0", " 30", "0", " 70", "128", " 71", "1", " 72", "2", " 73", "3"}) +
           Lines{"  0", "SEQEND", "  8", layer};
}

Lines insert(const std::string& block, const std::string& layer, int y) {
    return {"  0", "INSERT", "  8", layer, "  2", block, " 10", "0", " 20", std::to_string(y), " 30", "0"};
}

Lines block(const std::string& name, const Lines& body) {
    return Lines{"  0", "BLOCK", "  8", "0", "  2", name, " 70", "0", " 10", "0", " 20", "0", " 30", "0"} +
           body + Lines{"  0", "ENDBLK", "  8", "0"};
}

Lines section(const std::string& name, const Lines& body) {
    return Lines{"  0", "SECTION", "  2", name} + body + Lines{"  0", "ENDSEC"};
}

Lines layerTable() {
    Lines body = {"  0", "TABLE", "  2", "LAYER", " 70", "3"};
    for (const char* name : {"0", "A", "Empty"}) body = body + Lines{"  0", "LAYER", "  2", name, " 70", "0"};
    return section("TABLES", body + Lines{"  0", "ENDTAB"});
}

// With the blocks after model space too, whose faces then wait for them.
Lines layeredDrawing(bool blocksFirst) {
    const Lines blocks = section("BLOCKS", block("P", face("0", 10, 0) + face("A", 11, 0)) +
                                               block("N", insert("P", "C", 200) + insert("P", "0", 300)));
    const Lines entities =
        section("ENTITIES", face("A", 1, 0) + face("B", 2, 0) + face("wall_1", 3, 0) + face("0", 4, 0) +
                                polyface("A", 5) + Lines{"  0", "LINE", "  8", "Lines"} +
                                insert("P", "B", 100) + insert("N", "E", 0));
    return layerTable() + (blocksFirst ? blocks + entities : entities + blocks) + Lines{"  0", "EOF"};
}

// The names of the faces written, from their first corners.
std::set<std::string> facesWritten(const std::string& output) {
    static const std::map<std::pair<int, int>, std::string> kNames = {
        {{1, 0}, "a1"},     {{2, 0}, "b2"},    {{3, 0}, "w3"},     {{4, 0}, "z4"},
        {{5, 0}, "pf"},     {{10, 100}, "pB"}, {{11, 100}, "pA1"}, {{10, 200}, "pC"},
        {{11, 200}, "pA2"}, {{10, 300}, "pE"}, {{11, 300}, "pA3"},
    };
    std::set<std::string> names;
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < output.size()) {
        const std::size_t end = output.find("\r\n", at);
        lines.push_back(output.substr(at, end - at));
        at = end + 2;
    }
    for (std::size_t i = 0; i + 5 < lines.size(); ++i) {
        if (lines[i] != "3DFACE" || lines[i + 1] != "10") continue;
        const auto corner = std::pair{static_cast<int>(std::lround(std::stod(lines[i + 2]))),
                                      static_cast<int>(std::lround(std::stod(lines[i + 4])))};
        const auto found = kNames.find(corner);
        names.insert(found == kNames.end() ? "?" : found->second);
    }
    return names;
}

struct ChoiceCase {
    const char* name;
    LayerPatterns layers;
    std::set<std::string> faces;
    std::vector<std::string> unmatched;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

const std::set<std::string> kAll = {"a1", "b2", "w3", "z4", "pf", "pB", "pA1", "pC", "pA2", "pE", "pA3"};

class LayerChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(LayerChoice, WritesTheFacesOfTheLayersItLetsThrough) {
    const ChoiceCase& c = GetParam();
    for (bool blocksFirst : {true, false}) {
        SCOPED_TRACE(blocksFirst ? "blocks first" : "blocks last");
        test::TempDir dir;
        test::writeFile(dir.file("in.dxf"), test::joinLines(layeredDrawing(blocksFirst)));
        CleanOptions options;
        options.superClean = true;
        options.layers = c.layers;
        const CleanResult r = runPass(options, dir.file("in.dxf"), dir.file("out.dxf"));
        ASSERT_TRUE(r.status.ok()) << r.status.toString();
        EXPECT_EQ(facesWritten(test::readFile(dir.file("out.dxf"))), c.faces);
        EXPECT_EQ(r.faces, c.faces.size());
        EXPECT_EQ(r.notes.unmatchedLayerPatterns, c.unmatched);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, LayerChoice,
    ::testing::Values(
        ChoiceCase{"none", {}, kAll, {}},
        ChoiceCase{"oneLayerAndItsBlockFaces", {{"A"}, {}}, {"a1", "pf", "pA1", "pA2", "pA3"}, {}},
        ChoiceCase{"caseIgnored", {{"b"}, {}}, {"b2", "pB"}, {}},
        ChoiceCase{"question", {{"WALL_?"}, {}}, {"w3"}, {}},
        ChoiceCase{"oneCharacterNames",
                   {{"?"}, {}},
                   {"a1", "b2", "z4", "pf", "pB", "pA1", "pC", "pA2", "pE", "pA3"},
                   {}},
        ChoiceCase{"star", {{"*"}, {}}, kAll, {}},
        // A block's faces on "0" are never on "0" once placed.
        ChoiceCase{"layerZero", {{"0"}, {}}, {"z4"}, {}},
        // The nested block's faces on "0" take C from the INSERT in N, or E through N's.
        ChoiceCase{"nestedLevels", {{"C", "e"}, {}}, {"pC", "pE"}, {}},
        ChoiceCase{"exclude", {{}, {"a"}}, {"b2", "w3", "z4", "pB", "pC", "pE"}, {}},
        ChoiceCase{"both", {{"*"}, {"wall*", "A"}}, {"b2", "z4", "pB", "pC", "pE"}, {}},
        ChoiceCase{"excludeWins", {{"B"}, {"b"}}, {}, {}},
        // Layers with no faces are layers of the drawing all the same.
        ChoiceCase{"unmatched", {{"WALL*", "Q*", "empty", "lines"}, {"nope"}}, {"w3"}, {"Q*", "nope"}},
        ChoiceCase{"wholeNames", {{"wall_1", "wall_?"}, {}, true}, {"w3"}, {"wall_?"}}));

TEST(LayersOfDrawing, ListsTheTableAndEntityLayersWithTheFacesOnEach) {
    test::TempDir dir;
    test::writeFile(dir.file("in.dxf"), test::joinLines(layeredDrawing(true)));
    const DrawingLayers got = layersOfDrawing(dir.file("in.dxf"));
    ASSERT_TRUE(got.status.ok()) << got.status.toString();
    std::vector<std::pair<std::string, std::uint64_t>> layers;
    for (const LayerFaces& l : got.layers) layers.emplace_back(l.name, l.faces);
    const std::vector<std::pair<std::string, std::uint64_t>> expected = {
        {"0", 1}, {"A", 5}, {"Empty", 0}, {"C", 1}, {"B", 2}, {"wall_1", 1}, {"Lines", 0}, {"E", 1}};
    EXPECT_EQ(layers, expected);
    // Nothing is written anywhere.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.dxf"});
}

TEST(LayersOfDrawing, FailsAsSuperCleanWouldAndOnAMissingFile) {
    test::TempDir dir;
    test::writeFile(dir.file("bad.dxf"),
                    test::joinLines(Lines{"  0", "SECTION", "  2", "ENTITIES"} + face("A", 1, 0)));
    const DrawingLayers bad = layersOfDrawing(dir.file("bad.dxf"));
    CleanOptions options;
    options.superClean = true;
    EXPECT_EQ(bad.status.toString(),
              runPass(options, dir.file("bad.dxf"), dir.file("out.dxf")).status.toString());
    EXPECT_FALSE(bad.status.ok());
    EXPECT_TRUE(bad.layers.empty());
    EXPECT_EQ(layersOfDrawing(dir.file("none.dxf")).status.kind(), Status::Kind::OpenInput);
}

TEST(LayerNotes, SayWhichPatternsMatchNoLayer) {
    CleanResult::Notes notes;
    // A pattern is quoted as drawing values are, on one line whatever it holds.
    notes.unmatchedLayerPatterns = {"WALL*", "q\nx"};
    EXPECT_EQ(noteLines(notes, "dir/drawing.dxf", "--super-clean"),
              (std::vector<std::string>{"dir/drawing.dxf: no layer of the drawing matches \"WALL*\"",
                                        "dir/drawing.dxf: no layer of the drawing matches \"q\\nx\""}));
}

}  // namespace
}  // namespace tidex

// SPDX-License-Identifier: MIT
// The faces-only cleaning ("Super Clean") through runPass: hand-worked drawings per source of
// faces, the bad drawings it refuses, and the faces a second reader (ezdxf) finds in real and
// generated drawings.

#include "cleaning/passes/faces_pass.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cleaning/clean_pass.h"
#include "cleaning/read/number_text.h"
#include "tests/support/binary_drawing.h"
#include "tests/support/ezdxf_support.h"
#include "tests/support/test_files.h"

namespace tidex {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The lines of a plain face: x, y and z of each of the four corners in turn.
Lines face(const Lines& v) {
    Lines out = {"0", "3DFACE"};
    for (int k = 0; k < 4; ++k)
        for (int axis = 0; axis < 3; ++axis) {
            out.push_back(std::to_string(10 * (axis + 1) + k));
            out.push_back(v[static_cast<std::size_t>(3 * k + axis)]);
        }
    return out;
}

// A drawing of the given sections, each a name and its pairs after "2, name".
Lines drawing(const std::vector<std::pair<std::string, Lines>>& sections) {
    Lines out;
    for (const auto& [name, body] : sections)
        out = out + Lines{"  0", "SECTION", "  2", name} + body + Lines{"  0", "ENDSEC"};
    return out + Lines{"  0", "EOF"};
}

Lines written(const Lines& faces, bool extra = true) {
    return Lines{"0", "SECTION", "2", "ENTITIES"} + faces +
           (extra ? Lines{"0", "3DFACE", "0", "ENDSEC"} : Lines{"0", "ENDSEC"}) + Lines{"0", "EOF"};
}

CleanOptions superClean(bool extra = true) {
    CleanOptions o;
    o.superClean = true;
    o.addExtraFace = extra;
    return o;
}

Lines listLines(const DataList& list) {
    Lines lines;
    for (std::size_t i = 0; i < list.size(); ++i) lines.emplace_back(list.at(i));
    return lines;
}

// ---- Hand-worked drawings ----

const Lines kSquare = {"  0", "3DFACE", " 10", "0.0", " 20", "0.0", " 30", "0.0", " 11",
                       "1.0", " 21",    "0.0", " 31", "0.0", " 12", "1.0", " 22", "1.0",
                       " 32", "0.0",    " 13", "0.0", " 23", "1.0", " 33", "0.0"};

const Lines kSquareFace =
    face({"0.0", "0.0", "0.0", "1.0", "0.0", "0.0", "1.0", "1.0", "0.0", "0.0", "1.0", "0.0"});

Lines block(const std::string& name, const std::string& base, const Lines& body) {
    std::istringstream b(base);
    std::string x, y, z;
    b >> x >> y >> z;
    return Lines{"  0", "BLOCK", "  8", "0", "  2", name, " 70", "0",
                 " 10", x,       " 20", y,   " 30", z,    "  3", name} +
           body + Lines{"  0", "ENDBLK"};
}

// The layer is a marker a test may look for.
Lines insert(const std::string& name, const Lines& groups = {}, const std::string& layer = "0") {
    return Lines{"  0", "INSERT", "  8", layer, "  2", name} + groups;
}

struct FacesCase {
    const char* name;
    Lines input;
    Lines faces;  // what is written between ENTITIES and the closing face
    std::uint64_t count;
};
void PrintTo(const FacesCase& c, std::ostream* os) {
    *os << c.name;
}

class SuperClean : public ::testing::TestWithParam<FacesCase> {};

TEST_P(SuperClean, WritesEveryFaceOfModelSpaceAsAPlainFace) {
    const FacesCase& c = GetParam();
    test::TempDir dir;
    test::writeFile(dir.file("in.dxf"), test::joinLines(c.input));
    DataList list;
    const CleanResult r = runPass(superClean(), dir.file("in.dxf"), dir.file("out.dxf"), &list);
    ASSERT_TRUE(r.status.ok()) << r.status.toString();
    EXPECT_EQ(r.faces, c.count);
    const Lines expected = written(c.faces);
    EXPECT_EQ(listLines(list), expected);
    EXPECT_EQ(test::readFile(dir.file("out.dxf")), test::joinLines(expected) + "EOF\r\n");
    // The command line keeps no list, and its faces are written a face at a time.
    const CleanResult plain = runPass(superClean(), dir.file("in.dxf"), dir.file("out2.dxf"));
    ASSERT_TRUE(plain.status.ok()) << plain.status.toString();
    EXPECT_EQ(plain.faces, c.count);
    EXPECT_EQ(test::readFile(dir.file("out2.dxf")), test::joinLines(expected) + "EOF\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SuperClean,
    ::testing::Values(
        // Values are copied as written; a face without a fourth corner repeats its third, and a
        // missing coordinate is 0. Other entities, the header and the layers are left out.
        FacesCase{
            "PlainFacesR12",
            Lines{"999", "made by hand"} +
                drawing({{"HEADER", {"  9", "$ACADVER", "  1", "AC1009"}},
                         {"ENTITIES",
                          {"  0", "3DFACE", "  8", "L1",  " 10", "1.50", " 20", "-2",   " 30", "+3e0", " 11",
                           "4",   " 21",    "5",   " 31", "6",   " 12",  "7",   " 22",  "8",   " 32",  "9",
                           " 13", "10",     " 23", "11",  " 33", "12",   "  0", "LINE", "  8", "0",    " 10",
                           "0",   " 20",    "0",   " 30", "0",   " 11",  "1",   " 21",  "1",   " 31",  "1",
                           "  0", "3DFACE", "  8", "L2",  " 62", "3",    " 10", "1",    " 20", "2",    " 11",
                           "3",   " 21",    "4",   " 12", "5",   " 22",  "6"}}}),
            face({"1.50", "-2", "+3e0", "4", "5", "6", "7", "8", "9", "10", "11", "12"}) +
                face({"1", "2", "0.0", "3", "4", "0.0", "5", "6", "0.0", "5", "6", "0.0"}),
            2},
        // Handles, owners, subclass markers, an application group holding a 10, comments and
        // extended data are no part of the face.
        FacesCase{"R2000FaceWithHandlesAndSubclassMarkers",
                  drawing({{"ENTITIES",
                            {"  0",  "3DFACE", "  5",  "2F",        "330",  "1F",       "100",  "AcDbEntity",
                             "  8",  "0",      "999",  "a comment", "100",  "AcDbFace", " 10",  "0.0",
                             " 20",  "0.0",    " 30",  "0.0",       " 11",  "1.0",      " 21",  "0.0",
                             " 31",  "0.0",    " 12",  "1.0",       " 22",  "1.0",      " 32",  "0.0",
                             " 13",  "0.0",    " 23",  "1.0",       " 33",  "0.0",      "102",  "{MYAPP",
                             " 10",  "99.0",   "102",  "}",         " 70",  "     0",   "1001", "APP",
                             "1010", "5.0",    "1020", "5.0",       "1030", "5.0"}}}),
                  kSquareFace, 1},
        FacesCase{"PaperSpaceLeftOut",
                  drawing({{"BLOCKS", block("B", "0 0 0", kSquare)},
                           {"ENTITIES",
                            Lines{"  0", "3DFACE", " 67", "1"} + Lines(kSquare.begin() + 2, kSquare.end()) +
                                Lines{"  0", "3DFACE", " 67", "0"} +
                                Lines(kSquare.begin() + 2, kSquare.end()) + insert("B", {" 67", "     1"}) +
                                Lines{"  0", "POLYLINE", " 67", "1",   " 70", "64",     "  0", "VERTEX",
                                      " 70", "192",      " 10", "0",   "  0", "VERTEX", " 70", "192",
                                      "  0", "VERTEX",   " 70", "192", "  0", "VERTEX", " 70", "128",
                                      " 71", "1",        " 72", "2",   " 73", "3",      "  0", "SEQEND"}}}),
                  kSquareFace, 1},
        // A record of four vertices, one of three (a negative index only hides an edge) and one
        // of two, which is no face; the vertex and record flags as R2000 writes them.
        FacesCase{
            "PolyfaceMesh", drawing({{"ENTITIES", {"  0", "POLYLINE",
                                                   "100", "AcDbPolyFaceMesh",
                                                   " 66", "1",
                                                   " 10", "0.0",
                                                   " 20", "0.0",
                                                   " 30", "0.0",
                                                   " 70", "    64",
                                                   " 71", "4",
                                                   " 72", "3",
                                                   "  0", "VERTEX",
                                                   "100", "AcDbPolyFaceMeshVertex",
                                                   " 10", "0.0",
                                                   " 20", "0.0",
                                                   " 30", "0.0",
                                                   " 70", "192",
                                                   "  0", "VERTEX",
                                                   " 10", "1.0",
                                                   " 20", "0.0",
                                                   " 30", "0.0",
                                                   " 70", "192",
                                                   "  0", "VERTEX",
                                                   " 10", "1.0",
                                                   " 20", "1.0",
                                                   " 30", "0.0",
                                                   " 70", "192",
                                                   "  0", "VERTEX",
                                                   " 10", "0.0",
                                                   " 20", "1.0",
                                                   " 30", "0.5",
                                                   " 70", "192",
                                                   "  0", "VERTEX",
                                                   "100", "AcDbFaceRecord",
                                                   " 10", "0.0",
                                                   " 20", "0.0",
                                                   " 30", "0.0",
                                                   " 70", "128",
                                                   " 71", "1",
                                                   " 72", "2",
                                                   " 73", "3",
                                                   " 74", "4",
                                                   "  0", "VERTEX",
                                                   " 70", "128",
                                                   " 71", "1",
                                                   " 72", "-2",
                                                   " 73", "3",
                                                   "  0", "VERTEX",
                                                   " 70", "128",
                                                   " 71", "1",
                                                   " 72", "2",
                                                   "  0", "SEQEND"}}}),
            face({"0.0", "0.0", "0.0", "1.0", "0.0", "0.0", "1.0", "1.0", "0.0", "0.0", "1.0", "0.5"}) +
                face({"0.0", "0.0", "0.0", "1.0", "0.0", "0.0", "1.0", "1.0", "0.0", "1.0", "1.0", "0.0"}),
            2},
        FacesCase{"MeshEntityFansLargerPolygons", drawing({{"ENTITIES", {"  0", "MESH",
                                                                         "  5", "A0",
                                                                         "100", "AcDbEntity",
                                                                         "  8", "0",
                                                                         " 92", "16",
                                                                         "310", "0011223344556677",
                                                                         "100", "AcDbSubDMesh",
                                                                         " 71", "2",
                                                                         " 72", "0",
                                                                         " 91", "0",
                                                                         " 92", "5",
                                                                         " 10", "0",
                                                                         " 20", "0",
                                                                         " 30", "0",
                                                                         " 10", "2",
                                                                         " 20", "0",
                                                                         " 30", "0",
                                                                         " 10", "3",
                                                                         " 20", "1",
                                                                         " 30", "0",
                                                                         " 10", "1",
                                                                         " 20", "3",
                                                                         " 30", "0",
                                                                         " 10", "0",
                                                                         " 20", "1",
                                                                         " 30", "0",
                                                                         " 93", "15",
                                                                         " 90", "3",
                                                                         " 90", "0",
                                                                         " 90", "1",
                                                                         " 90", "2",
                                                                         " 90", "4",
                                                                         " 90", "0",
                                                                         " 90", "1",
                                                                         " 90", "2",
                                                                         " 90", "3",
                                                                         " 90", "5",
                                                                         " 90", "0",
                                                                         " 90", "1",
                                                                         " 90", "2",
                                                                         " 90", "3",
                                                                         " 90", "4",
                                                                         " 94", "1",
                                                                         " 90", "0",
                                                                         " 90", "9",
                                                                         " 95", "0",
                                                                         " 90", "0"}}}),
                  face({"0", "0", "0", "2", "0", "0", "3", "1", "0", "3", "1", "0"}) +
                      face({"0", "0", "0", "2", "0", "0", "3", "1", "0", "1", "3", "0"}) +
                      face({"0", "0", "0", "2", "0", "0", "3", "1", "0", "3", "1", "0"}) +
                      face({"0", "0", "0", "3", "1", "0", "1", "3", "0", "1", "3", "0"}) +
                      face({"0", "0", "0", "1", "3", "0", "0", "1", "0", "0", "1", "0"}),
                  5},
        // Base point (1, 0, 0), scale (2, 3, 1), 90 degrees, at (10, 20, 0) in the system whose z
        // axis is (0, 0, -1): there x runs along -x of the world, so (x, y, z) is (-x, y, -z).
        FacesCase{
            "RotatedScaledExtrudedInsert",
            drawing({{"BLOCKS",
                      block("LEAF", "1 0 0", {"  0", "3DFACE", " 10", "2", " 20", "1", " 30", "0", " 11", "3",
                                              " 21", "1",      " 31", "0", " 12", "3", " 22", "2", " 32", "0",
                                              " 13", "2",      " 23", "2", " 33", "5"})},
                     {"ENTITIES", insert("LEAF", {" 10", "10", " 20", "20", " 30", "0", " 41", "2", " 42",
                                                  "3", " 50", "90", "210", "0", "220", "0", "230", "-1"})}}),
            face({"-7.0", "22.0", "0.0", "-7.0", "24.0", "0.0", "-4.0", "24.0", "0.0", "-4.0", "22.0",
                  "-5.0"}),
            1},
        // OUTER places INNER 5 higher and is placed 100 along x; an INSERT that moves nothing
        // copies the values as written. A block nothing inserts is left out.
        FacesCase{
            "NestedAndUnmovedInserts",
            drawing({{"BLOCKS", block("INNER", "0 0 0",
                                      {"  0", "3DFACE", " 10", "1.50", " 20", "2", " 30", "3", " 11", "4",
                                       " 21", "5",      " 31", "6",    " 12", "7", " 22", "8", " 32", "9"}) +
                                    block("OUTER", "0 0 0", insert("inner", {" 30", "5"})) +
                                    block("UNUSED", "0 0 0", kSquare)},
                     {"ENTITIES", insert("OUTER", {" 10", "100"}) +
                                      insert("INNER", {" 10", "0.0", " 41", "1", " 50", "0"})}}),
            face({"101.5", "2.0", "8.0", "104.0", "5.0", "11.0", "107.0", "8.0", "14.0", "107.0", "8.0",
                  "14.0"}) +
                face({"1.50", "2", "3", "4", "5", "6", "7", "8", "9", "7", "8", "9"}),
            2},
        // 2 columns 10 apart and 2 rows 20 apart, all turned by 90 degrees: the cells lie at (0, 0),
        // (0, 10), (-20, 0) and (-20, 10), row by row.
        FacesCase{
            "ArrayInsert",
            drawing({{"BLOCKS", block("CELL", "0 0 0", kSquare)},
                     {"ENTITIES",
                      insert("CELL", {" 50", "90", " 70", "2", " 71", "2", " 44", "10", " 45", "20"})}}),
            face({"0.0", "0.0", "0.0", "0.0", "1.0", "0.0", "-1.0", "1.0", "0.0", "-1.0", "0.0", "0.0"}) +
                face({"0.0", "10.0", "0.0", "0.0", "11.0", "0.0", "-1.0", "11.0", "0.0", "-1.0", "10.0",
                      "0.0"}) +
                face({"-20.0", "0.0", "0.0", "-20.0", "1.0", "0.0", "-21.0", "1.0", "0.0", "-21.0", "0.0",
                      "0.0"}) +
                face({"-20.0", "10.0", "0.0", "-20.0", "11.0", "0.0", "-21.0", "11.0", "0.0", "-21.0", "10.0",
                      "0.0"}),
            4},
        // A block defined after ENTITIES still places its faces where its INSERT stands.
        FacesCase{
            "BlockDefinedAfterTheEntities",
            drawing({{"ENTITIES", Lines{"  0", "3DFACE", " 10", "7"} + insert("LATE", {" 10", "1"}) +
                                      Lines{"  0", "3DFACE", " 10", "8"}},
                     {"BLOCKS", block("LATE", "0 0 0", kSquare)}}),
            face({"7", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0"}) +
                face({"1.0", "0.0", "0.0", "2.0", "0.0", "0.0", "2.0", "1.0", "0.0", "1.0", "1.0", "0.0"}) +
                face({"8", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0"}),
            3},
        FacesCase{"NoFaces", drawing({{"ENTITIES", {"  0", "POINT", " 10", "1"}}}), {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// 2 x 3 vertices, stored row by row, v(i, j) written as x = i, y = j: one quad per cell, wrapping
// to row or column 0 where the flags (1 in M, 32 in N) close the mesh.
TEST(SuperCleanPolygonMesh, CellsFollowTheClosedFlags) {
    Lines vertices;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            vertices =
                vertices + Lines{"  0", "VERTEX", " 10", std::to_string(i), " 20", std::to_string(j), " 30",
                                 "0",   " 70",    "64"};
    auto v = [](int i, int j) { return Lines{std::to_string(i), std::to_string(j), "0"}; };
    auto cell = [&](int i, int j) {
        const int i1 = (i + 1) % 2, j1 = (j + 1) % 3;
        return face(v(i, j) + v(i1, j) + v(i1, j1) + v(i, j1));
    };
    struct Case {
        const char* flags;
        Lines faces;
    } cases[] = {
        {"16", cell(0, 0) + cell(0, 1)},
        {"48", cell(0, 0) + cell(0, 1) + cell(0, 2)},
        {"17", cell(0, 0) + cell(0, 1) + cell(1, 0) + cell(1, 1)},
        {"49", cell(0, 0) + cell(0, 1) + cell(0, 2) + cell(1, 0) + cell(1, 1) + cell(1, 2)},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        test::writeFile(dir.file("in.dxf"),
                        test::joinLines(drawing(
                            {{"ENTITIES", Lines{"  0", "POLYLINE", " 70", c.flags, " 71", "2", " 72", "3"} +
                                              vertices + Lines{"  0", "SEQEND"}}})));
        DataList list;
        const CleanResult r = runPass(superClean(false), dir.file("in.dxf"), dir.file("out.dxf"), &list);
        ASSERT_TRUE(r.status.ok()) << r.status.toString();
        EXPECT_EQ(listLines(list), written(c.faces, false)) << "flags " << c.flags;
        EXPECT_EQ(r.faces, c.faces.size() / 26);
    }
}

// A binary drawing is read as the lines of its text form: the rotated, scaled and extruded insert
// above, and a plain face whose values the binary form holds as doubles.
TEST(SuperCleanBinary, GivesTheFacesOfItsTextForm) {
    for (auto codes : {test::BinaryDrawing::Codes::OneByte, test::BinaryDrawing::Codes::TwoBytes}) {
        test::BinaryDrawing b(codes);
        b.text(0, "SECTION").text(2, "BLOCKS").text(0, "BLOCK").text(8, "0").text(2, "LEAF").int16(70, 0);
        b.real(10, 1).real(20, 0).real(30, 0).text(3, "LEAF");
        b.text(0, "3DFACE").real(10, 2).real(20, 1).real(30, 0).real(11, 3).real(21, 1).real(31, 0);
        b.real(12, 3).real(22, 2).real(32, 0).real(13, 2).real(23, 2).real(33, 5);
        b.text(0, "ENDBLK").text(0, "ENDSEC").text(0, "SECTION").text(2, "ENTITIES");
        b.text(0, "INSERT").text(8, "0").text(2, "LEAF").real(10, 10).real(20, 20).real(30, 0);
        b.real(41, 2).real(42, 3).real(50, 90).real(210, 0).real(220, 0).real(230, -1);
        b.face("L", 1).text(0, "ENDSEC").text(0, "EOF");
        test::TempDir dir;
        test::writeFile(dir.file("in.dxf"), b.bytes());
        DataList list;
        const CleanResult r = runPass(superClean(false), dir.file("in.dxf"), dir.file("out.dxf"), &list);
        ASSERT_TRUE(r.status.ok()) << r.status.toString();
        EXPECT_EQ(r.faces, 2u);
        EXPECT_EQ(listLines(list), written(face({"-7.0", "22.0", "0.0", "-7.0", "24.0", "0.0", "-4.0", "24.0",
                                                 "0.0", "-4.0", "22.0", "-5.0"}) +
                                               face({"1.0", "-1.0", "0.125", "2.0", "-1.0", "0.125", "3.0",
                                                     "-1.0", "0.125", "4.0", "-1.0", "0.125"}),
                                           false));
    }
}

// Thousands of faces whose lines end and are padded in every way a writer may choose give the
// faces of the same drawing written plainly: the pairs are read a chunk of lines at a time where
// the line ends and blanks allow it and one line at a time elsewhere, across the reader's blocks.
TEST(SuperCleanLineShapes, GiveTheFacesOfThePlainDrawing) {
    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    Lines entities, faces;
    for (int i = 0; i < 12000; ++i) {
        Lines v;
        for (int k = 0; k < 12; ++k) {
            std::string value = std::to_string(pick(2000000) - 1000000);
            // Values of every length around the copies' 16 and 32 bytes, some past the chunk.
            const int decimals = pick(5) == 0 ? pick(70) : pick(12);
            if (decimals > 0) {
                value += '.';
                value.append(static_cast<std::size_t>(decimals), static_cast<char>('0' + pick(10)));
            }
            v.push_back(value);
        }
        const Lines f = face(v);
        entities.insert(entities.end(), {"  0", "3DFACE", "  8", "LAYER_" + std::to_string(pick(50))});
        for (std::size_t k = 2; k < f.size(); k += 2) entities.insert(entities.end(), {" " + f[k], f[k + 1]});
        faces.insert(faces.end(), f.begin(), f.end());
    }
    const Lines lines = drawing({{"ENTITIES", entities}});
    test::TempDir dir;
    struct Shape {
        const char* name;
        int ends;    // 0 LF, 1 CR LF, 2 LF, CR LF or a CR alone, line by line
        bool blanks; // blanks and tabs before and after the lines' texts
    };
    for (const Shape& shape : {Shape{"lf", 0, false}, Shape{"crlf", 1, false}, Shape{"crlf-blanks", 1, true},
                               Shape{"mixed-blanks", 2, true}}) {
        SCOPED_TRACE(shape.name);
        std::string text;
        for (const std::string& line : lines) {
            if (shape.blanks && pick(3) == 0) text += pick(2) ? "  " : "\t";
            text += line;
            if (shape.blanks && pick(4) == 0) text += pick(2) ? " " : " \t ";
            const int end = shape.ends < 2 ? shape.ends : pick(3);
            // A CR alone before an empty line would make a CR LF of the two.
            text += end == 0 ? "\n" : end == 1 ? "\r\n" : "\r";
        }
        test::writeFile(dir.file("in.dxf"), text);
        const CleanResult r = runPass(superClean(), dir.file("in.dxf"), dir.file("out.dxf"));
        ASSERT_TRUE(r.status.ok()) << r.status.toString();
        EXPECT_EQ(r.faces, 12000u);
        EXPECT_TRUE(test::readFile(dir.file("out.dxf")) == test::joinLines(written(faces)) + "EOF\r\n");
    }
}

// "Remove lines", its text and "Strip Header" mean nothing to Super Clean: a "# lines" text that
// is no number does no harm, and the result is the same with every one of them.
TEST(SuperCleanOptions, RemoveLinesAndStripHeaderChangeNothing) {
    test::TempDir dir;
    test::writeFile(
        dir.file("in.dxf"),
        test::joinLines(drawing({{"HEADER", {"  9", "$ACADVER", "  1", "AC1009"}}, {"ENTITIES", kSquare}})));
    std::string first;
    for (bool strip : {false, true})
        for (const char* lines : {"0", "2", "abc"}) {
            CleanOptions o = superClean();
            o.stripHeader = strip;
            o.removeLines = true;
            o.linesToRemove = lines;
            const CleanResult r = runPass(o, dir.file("in.dxf"), dir.file("out.dxf"));
            ASSERT_TRUE(r.status.ok()) << r.status.toString();
            EXPECT_EQ(r.faces, 1u);
            const std::string out = test::readFile(dir.file("out.dxf"));
            if (first.empty()) first = out;
            EXPECT_EQ(out, first) << "strip " << strip << ", lines " << lines;
        }
    EXPECT_EQ(first, test::joinLines(written(kSquareFace)) + "EOF\r\n");
}

// A corner value is a number exactly when isNumber() says so, whatever its form, and is then
// copied as written.
TEST(SuperCleanValues, CornersAreNumbersAsIsNumberHasThem) {
    const char* texts[] = {"0",
                           "-.5",
                           "5.",
                           "+0",
                           "1E+05",
                           "1e-5",
                           "-0.000001",
                           "1234567890123456",
                           "12345678901234567",
                           "-123456789012345.5",
                           "1.2.3",
                           "--1",
                           "1-",
                           ".",
                           "+",
                           "-",
                           "0x10",
                           "1,5",
                           "5..",
                           "..5",
                           "1 2",
                           "\xd9\xa1",
                           "1.5e",
                           "nan"};
    for (const char* text : texts) {
        test::TempDir dir;
        test::writeFile(dir.file("in.dxf"),
                        test::joinLines(drawing({{"ENTITIES", {"  0", "3DFACE", " 10", text, " 20", "1"}}})));
        DataList list;
        const CleanResult r = runPass(superClean(), dir.file("in.dxf"), dir.file("out.dxf"), &list);
        EXPECT_EQ(r.status.ok(), isNumber(text)) << text << ": " << r.status.toString();
        if (r.status.ok()) {
            EXPECT_EQ(list.at(7), text);
        } else {
            EXPECT_EQ(r.status.kind(), Status::Kind::BadNumber) << text;
        }
    }
}

// Values at and past the edges of a double, as a 3DFACE corner of model space (copied as the
// drawing wrote it) and as an INSERT's x scale (a computed corner, written as a number). Values
// that are not finite are refused, as every reader of drawings refuses them; one too small reads
// as the double nearest to it, as readers built on strtod read it.
struct EdgeValue {
    std::string text;
    std::string refused;  // what the message says of the value; empty where it is read
    std::string scaled;   // x of the corner (1, 0, 0) of a block inserted with this x scale
};

TEST(SuperCleanValues, ValuesThatAreNotFiniteAreRefusedAndTinyOnesRead) {
    const EdgeValue cases[] = {
        {"nan", "is not a number", ""},
        {"NaN", "is not a number", ""},
        {"nan(123)", "is not a number", ""},
        {"inf", "is not a number", ""},
        {"-Infinity", "is not a number", ""},
        {"+INF", "is not a number", ""},
        {"1e400", "is out of range", ""},
        {"-1e400", "is out of range", ""},
        {"1" + std::string(400, '0'), "is out of range", ""},
        {"0.5e99999999999999999999", "is out of range", ""},
        {"1e-330", "", "0.0"},
        {"-1e-330", "", "0.0"},
        {"0.000001e-99999999999999999999", "", "0.0"},
        {"2e-324", "", "0.0"},
        {"4.9e-324", "", "5e-324"},
        {"1e-320", "", "1e-320"},
    };
    for (const EdgeValue& c : cases) {
        SCOPED_TRACE(c.text);
        test::TempDir dir;
        const std::string shown =
            c.text.size() > 40 ? "\"" + c.text.substr(0, 40) + "...\"" : "\"" + c.text + "\"";

        const Lines model = drawing({{"ENTITIES", {"  0", "3DFACE", " 10", c.text, " 20", "1"}}});
        test::writeFile(dir.file("model.dxf"), test::joinLines(model));
        DataList list;
        const CleanResult m = runPass(superClean(), dir.file("model.dxf"), dir.file("out.dxf"), &list);
        EXPECT_EQ(isNumber(c.text), c.refused.empty());
        if (c.refused.empty()) {
            ASSERT_TRUE(m.status.ok()) << m.status.toString();
            EXPECT_EQ(list.at(7), c.text);
        } else {
            EXPECT_EQ(m.status.kind(), Status::Kind::BadNumber);
            EXPECT_EQ(m.status.toString(),
                      dir.file("model.dxf") + ":8: value " + shown + " of group code 10 " + c.refused);
        }

        const Lines placed =
            drawing({{"BLOCKS", block("A", "0 0 0", kSquare)}, {"ENTITIES", insert("A", {" 41", c.text})}});
        test::writeFile(dir.file("insert.dxf"), test::joinLines(placed));
        list = DataList();
        const CleanResult i = runPass(superClean(), dir.file("insert.dxf"), dir.file("out.dxf"), &list);
        if (c.refused.empty()) {
            ASSERT_TRUE(i.status.ok()) << i.status.toString();
            EXPECT_EQ(listLines(list), written(face({"0.0", "0.0", "0.0", c.scaled, "0.0", "0.0", c.scaled,
                                                     "1.0", "0.0", "0.0", "1.0", "0.0"})));
        } else {
            EXPECT_EQ(i.status.toString(), dir.file("insert.dxf") + ":" + std::to_string(placed.size() - 4) +
                                               ": value " + shown + " of group code 41 " + c.refused);
        }
    }
}

// A damaged value of megabytes is refused in a message of one short line, wherever it stands.
TEST(SuperCleanValues, HugeBadValueGivesAShortMessage) {
    const std::string huge(10u << 20, '9');
    const std::string shown = "\"" + std::string(40, '9') + "...\"";
    const std::pair<Lines, std::string> cases[] = {
        {drawing({{"ENTITIES", {"  0", "3DFACE", " 10", huge + "x"}}}),
         ":8: value " + shown + " of group code 10 is not a number"},
        {drawing({{"ENTITIES", {"  0", "3DFACE", " 10", huge}}}),
         ":8: value " + shown + " of group code 10 is out of range"},
        {drawing({{"ENTITIES", {"  0", "3DFACE", huge, "0"}}}),
         ":7: group code " + shown + " is not a whole number from -32768 to 32767"},
        {drawing({{"ENTITIES", insert(huge)}}),
         ":6: INSERT of block " + shown + ", which the drawing does not define"},
    };
    for (const auto& [input, message] : cases) {
        test::TempDir dir;
        test::writeFile(dir.file("in.dxf"), test::joinLines(input));
        const CleanResult r = runPass(superClean(), dir.file("in.dxf"), dir.file("out.dxf"));
        EXPECT_EQ(r.status.toString(), dir.file("in.dxf") + message);
    }
}

// ---- Bad drawings: the whole message, nothing written, the old output kept ----

struct BadCase {
    const char* name;
    Lines input;
    Status::Kind kind;
    // The line the message names: that of the entity keyword `before` above the line holding the
    // text `at`, or of `at` itself when there is no keyword; the last line when `at` is empty.
    std::string at;
    std::string before;
    std::string message;
};
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

std::size_t lineOf(const Lines& lines, const std::string& at, const std::string& before) {
    if (at.empty()) return lines.size();
    std::size_t i = std::find(lines.begin(), lines.end(), at) - lines.begin();
    if (!before.empty())
        while (i > 0 && lines[i] != before) --i;
    return i + 1;
}

class SuperCleanRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(SuperCleanRefuses, WithItsLineAndKeepsTheOldOutput) {
    const BadCase& c = GetParam();
    test::TempDir dir;
    test::writeFile(dir.file("in.dxf"), test::joinLines(c.input));
    test::writeFile(dir.file("out.dxf"), "keep me");
    const CleanResult r = runPass(superClean(), dir.file("in.dxf"), dir.file("out.dxf"));
    EXPECT_EQ(r.status.kind(), c.kind);
    const std::size_t line = lineOf(c.input, c.at, c.before);
    EXPECT_EQ(r.status.toString(), dir.file("in.dxf") + ":" + std::to_string(line) + ": " + c.message);
    EXPECT_FALSE(r.outputReplaced);
    EXPECT_EQ(test::readFile(dir.file("out.dxf")), "keep me");
    EXPECT_EQ(dir.entries(), (Lines{"in.dxf", "out.dxf"}));
}

// Blocks B0 to B<blocks - 1>, each inserting the next, the last holding a face; the INSERT of
// block B<marked> is on the layer "here".
Lines chain(int blocks, int marked = -1) {
    Lines out;
    for (int b = 0; b < blocks; ++b) {
        // Appended, not "B" + ...: GCC 12 warns wrongly about that form (-Wrestrict).
        std::string name = "B", next = "B";
        name += std::to_string(b);
        next += std::to_string(b + 1);
        out = out + block(name, "0 0 0",
                          b + 1 < blocks ? insert(next, {}, b + 1 == marked ? "here" : "0") : kSquare);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Drawings, SuperCleanRefuses,
    ::testing::Values(
        BadCase{"GroupCodeNotAWholeNumber", drawing({{"ENTITIES", {"  0", "3DFACE", "1x", "0"}}}),
                Status::Kind::BadGroupCode, "1x", "", "group code \"1x\" is not a whole number"},
        BadCase{"GroupCodeOutOfRange", drawing({{"ENTITIES", {"  0", "3DFACE", "40000", "0"}}}),
                Status::Kind::BadGroupCode, "40000", "",
                "group code \"40000\" is not a whole number from -32768 to 32767"},
        BadCase{"PairCutOff",
                {"  0", "SECTION", "  2", "ENTITIES", "  0", "3DFACE", " 10"},
                Status::Kind::UnexpectedEnd,
                "",
                "",
                "input ended after group code 10, before its value"},
        BadCase{"CoordinateNotANumber", drawing({{"ENTITIES", {"  0", "3DFACE", " 10", "1,5"}}}),
                Status::Kind::BadNumber, "1,5", "", "value \"1,5\" of group code 10 is not a number"},
        BadCase{"FlagsNotAWholeNumber", drawing({{"ENTITIES", {"  0", "POLYLINE", " 70", "sixty-four"}}}),
                Status::Kind::BadNumber, "sixty-four", "",
                "value \"sixty-four\" of group code 70 is not a whole number"},
        BadCase{"ThickLineValueNotANumber",
                drawing({{"ENTITIES", {"  0", "LINE", " 10", "1,5", " 39", "1"}}}), Status::Kind::BadNumber,
                "1,5", "", "value \"1,5\" of group code 10 is not a number"},
        BadCase{"SolidThicknessOutOfRange", drawing({{"ENTITIES", {"  0", "SOLID", " 39", "1e999"}}}),
                Status::Kind::BadNumber, "1e999", "", "value \"1e999\" of group code 39 is out of range"},
        // Each value is finite, the top of the circle is not.
        BadCase{"CircleRaisedOutOfRange",
                drawing({{"ENTITIES", {"  0", "CIRCLE", " 30", "1.5e308", " 40", "1", " 39", "1e308"}}}),
                Status::Kind::BadNumber, "CIRCLE", "", "CIRCLE gives a corner out of range"},
        BadCase{
            "InsertScaleNotANumber",
            drawing({{"BLOCKS", block("A", "0 0 0", kSquare)}, {"ENTITIES", insert("A", {" 41", "big"})}}),
            Status::Kind::BadNumber, "big", "", "value \"big\" of group code 41 is not a number"},
        // Each value is finite, their product is not.
        BadCase{
            "InsertScalePlacesACornerOutOfRange",
            drawing({{"BLOCKS", block("A", "0 0 0",
                                      {"  0", "3DFACE", " 10", "0", " 11", "1e300", " 12", "1", " 13", "0"})},
                     {"ENTITIES", insert("A", {" 41", "1e10"}, "here")}}),
            Status::Kind::BadNumber, "here", "INSERT", "INSERT of block \"A\" places a corner out of range"},
        // Two levels of scales of 1e200: the INSERT of model space is the one named.
        BadCase{"NestedScalesPlaceACornerOutOfRange",
                drawing({{"BLOCKS",
                          block("A", "0 0 0", kSquare) + block("B", "0 0 0", insert("A", {" 41", "1e200"}))},
                         {"ENTITIES", kSquare + insert("B", {" 41", "1e200"}, "here")}}),
                Status::Kind::BadNumber, "here", "INSERT",
                "INSERT of block \"B\" places a corner out of range"},
        BadCase{"ArraySpacingPlacesACornerOutOfRange",
                drawing({{"BLOCKS", block("A", "0 0 0", kSquare)},
                         {"ENTITIES", insert("A", {" 70", "3", " 44", "1e308"}, "here")}}),
                Status::Kind::BadNumber, "here", "INSERT",
                "INSERT of block \"A\" places a corner out of range"},
        BadCase{
            "BlockInsertsItself",
            drawing({{"BLOCKS", block("A", "0 0 0", insert("A", {}, "here"))}, {"ENTITIES", insert("A")}}),
            Status::Kind::BadBlock, "here", "INSERT", "block \"A\" inserts itself"},
        BadCase{"BlockInsertsItselfThroughOthers",
                drawing({{"BLOCKS", block("A", "0 0 0", insert("B")) + block("B", "0 0 0", insert("C")) +
                                        block("C", "0 0 0", kSquare + insert("a", {}, "here"))},
                         {"ENTITIES", insert("A")}}),
                Status::Kind::BadBlock, "here", "INSERT",
                "block \"A\" inserts itself through blocks \"B\", \"C\""},
        BadCase{"MissingBlock", drawing({{"ENTITIES", insert("NOPE")}}), Status::Kind::BadBlock, "NOPE",
                "INSERT", "INSERT of block \"NOPE\", which the drawing does not define"},
        BadCase{
            "MissingBlockInsideAPlacedBlock",
            drawing({{"BLOCKS", block("A", "0 0 0", insert("GONE", {}, "here"))}, {"ENTITIES", insert("A")}}),
            Status::Kind::BadBlock, "here", "INSERT",
            "INSERT of block \"GONE\", which the drawing does not define"},
        // B0 places B1 and so on: the INSERT of B64 is the 65th level.
        BadCase{"NestingDeeperThan64", drawing({{"BLOCKS", chain(66, 64)}, {"ENTITIES", insert("B0")}}),
                Status::Kind::BadBlock, "here", "INSERT",
                "INSERT of block \"B64\" nests blocks deeper than 64 levels"},
        // 100,010,000 faces, then one more: the total is said, and none of them written.
        BadCase{
            "TooManyFaces",
            drawing({{"BLOCKS", block("F", "0 0 0", kSquare)},
                     {"ENTITIES", insert("F", {" 70", "10000", " 71", "10001"}, "here") + insert("F")}}),
            Status::Kind::TooManyFaces, "here", "INSERT",
            "the INSERTs of this drawing would place 100010001 faces, more than 100000000; this INSERT of "
            "block \"F\" passes the limit"},
        // The same with the block defined after the INSERTs, which are then counted before any
        // face is placed.
        BadCase{
            "TooManyFacesOfABlockDefinedLater",
            drawing({{"ENTITIES", insert("F", {" 70", "10000", " 71", "10001"}, "here") + insert("F")},
                     {"BLOCKS", block("F", "0 0 0", kSquare)}}),
            Status::Kind::TooManyFaces, "here", "INSERT",
            "the INSERTs of this drawing would place 100010001 faces, more than 100000000; this INSERT of "
            "block \"F\" passes the limit"},
        // 2^32 x 2^32 cells: the count passes what 64 bits hold.
        BadCase{"TooManyFacesToCount",
                drawing({{"BLOCKS", block("F", "0 0 0", kSquare)},
                         {"ENTITIES", insert("F", {" 70", "4294967296", " 71", "4294967296"}, "here")}}),
                Status::Kind::TooManyFaces, "here", "INSERT",
                "the INSERTs of this drawing would place more than 18446744073709551615 faces, more than "
                "100000000; this INSERT of block \"F\" passes the limit"},
        // A missing block is refused before a total past the limit, as the INSERTs come.
        BadCase{"MissingBlockAfterTooManyFaces",
                drawing({{"ENTITIES", insert("F", {" 70", "10000", " 71", "10001"}) + insert("NOPE")},
                         {"BLOCKS", block("F", "0 0 0", kSquare)}}),
                Status::Kind::BadBlock, "NOPE", "INSERT",
                "INSERT of block \"NOPE\", which the drawing does not define"},
        // Only a face record's indices make no face when they are no number; a mesh vertex's
        // are still read as numbers.
        BadCase{"PolyfaceVertexIndexNotAWholeNumber",
                drawing({{"ENTITIES",
                          {"  0", "POLYLINE", " 70", "64", "  0", "VERTEX", " 71", "one", " 70", "192", "  0",
                           "SEQEND"}}}),
                Status::Kind::BadNumber, "one", "", "value \"one\" of group code 71 is not a whole number"},
        BadCase{"PolygonMeshShortOfVertices",
                drawing({{"ENTITIES",
                          {"  0", "POLYLINE", " 70", "16", " 71", "3", " 72", "3", "  0", "VERTEX", " 70",
                           "64", "  0", "VERTEX", " 70", "64", "  0", "SEQEND"}}}),
                Status::Kind::BadMesh, "POLYLINE", "",
                "polygon mesh of 3 x 3 vertices has only 2 VERTEX entities"},
        // Named by the sizes the drawing declares, though no mesh can have that many.
        BadCase{"PolygonMeshDeclaredPast32Bits",
                drawing({{"ENTITIES",
                          {"  0", "POLYLINE", " 70", "16", " 71", "4294967298", " 72", "2", "  0", "VERTEX",
                           " 70", "64", "  0", "SEQEND"}}}),
                Status::Kind::BadMesh, "POLYLINE", "",
                "polygon mesh of 4294967298 x 2 vertices has only 1 VERTEX entities"},
        BadCase{
            "MeshFaceBeyondItsVertices",
            drawing(
                {{"ENTITIES",
                  {"  0", "MESH", "100", "AcDbSubDMesh", " 92", "3",   " 10", "0",   " 10", "1",   " 10",
                   "2",   " 93",  "4",   " 90",          "3",   " 90", "0",   " 90", "1",   " 90", "7"}}}),
            Status::Kind::BadMesh, "MESH", "", "MESH face list names vertex 7, but the MESH has 3 vertices"},
        BadCase{"EndsInsideEntities",
                {"  0", "SECTION", "  2", "ENTITIES", "  0", "3DFACE", " 10", "0"},
                Status::Kind::UnexpectedEnd,
                "",
                "",
                "input ended inside the ENTITIES section that starts at line 4, before its ENDSEC"},
        // A section is read to its ENDSEC, so a HEADER without one hides the ENTITIES after it.
        BadCase{"HeaderWithoutEndsec",
                {"  0", "SECTION", "  2", "HEADER", "  9", "$X", "  0", "SECTION", "  2", "ENTITIES", "  0",
                 "3DFACE", " 10", "0"},
                Status::Kind::UnexpectedEnd,
                "",
                "",
                "input ended inside the HEADER section that starts at line 4, before its ENDSEC"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Face records that make no face: left out, counted, the rest written ----

// A polyface mesh of the unit square's corners and the given face records, each its layer (a
// marker a test may look for) and its 71 to 74 values.
Lines polyface(const std::vector<std::pair<std::string, Lines>>& records) {
    Lines out = {"  0", "POLYLINE", " 70", "64", " 71", "4", " 72", std::to_string(records.size())};
    for (const char* xy : {"0.0 0.0", "1.0 0.0", "1.0 1.0", "0.0 1.0"}) {
        std::istringstream in(xy);
        std::string x, y;
        in >> x >> y;
        out = out + Lines{"  0", "VERTEX", " 10", x, " 20", y, " 30", "0.0", " 70", "192"};
    }
    for (const auto& [layer, indices] : records) {
        out = out + Lines{"  0", "VERTEX", "  8", layer, " 70", "128"};
        for (std::size_t k = 0; k < indices.size(); ++k)
            out = out + Lines{" 7" + std::to_string(k + 1), indices[k]};
    }
    return out + Lines{"  0", "SEQEND"};
}

const Lines kTriangleFace =
    face({"0.0", "0.0", "0.0", "1.0", "0.0", "0.0", "1.0", "1.0", "0.0", "1.0", "1.0", "0.0"});

struct LeftOutCase {
    const char* name;
    Lines input;
    Lines faces;
    std::uint64_t count;
    std::uint64_t leftOut;
    std::string first;  // the layer of the first record left out
};
void PrintTo(const LeftOutCase& c, std::ostream* os) {
    *os << c.name;
}

class SuperCleanLeavesOut : public ::testing::TestWithParam<LeftOutCase> {};

TEST_P(SuperCleanLeavesOut, RecordsThatMakeNoFaceAndWritesTheRest) {
    const LeftOutCase& c = GetParam();
    test::TempDir dir;
    test::writeFile(dir.file("in.dxf"), test::joinLines(c.input));
    test::writeFile(dir.file("out.dxf"), "old");
    const CleanResult r = runPass(superClean(), dir.file("in.dxf"), dir.file("out.dxf"));
    ASSERT_TRUE(r.status.ok()) << r.status.toString();
    EXPECT_TRUE(r.outputReplaced);
    EXPECT_EQ(r.faces, c.count);
    EXPECT_EQ(test::readFile(dir.file("out.dxf")), test::joinLines(written(c.faces)) + "EOF\r\n");
    EXPECT_EQ(r.notes.badFaceRecords, c.leftOut);
    EXPECT_EQ(r.notes.firstBadFaceRecordLine, c.first.empty() ? 0 : lineOf(c.input, c.first, "VERTEX"));
}

INSTANTIATE_TEST_SUITE_P(
    Records, SuperCleanLeavesOut,
    ::testing::Values(
        LeftOutCase{"OneBeyondTheVerticesAmongGoodOnes",
                    drawing({{"ENTITIES", polyface({{"0", {"1", "2", "3", "4"}},
                                                    {"bad", {"1", "2", "5"}},
                                                    {"0", {"1", "-2", "3"}}}) +
                                              kSquare}}),
                    kSquareFace + kTriangleFace + kSquareFace, 3, 1, "bad"},
        // Negative indices only hide edges: beyond the vertices either way.
        LeftOutCase{"NegativeBeyondTheVertices",
                    drawing({{"ENTITIES", polyface({{"bad", {"1", "2", "-9"}}, {"0", {"1", "2", "3"}}})}}),
                    kTriangleFace, 1, 1, "bad"},
        // The group code is read; its value names no vertex.
        LeftOutCase{"IndexNotAWholeNumber",
                    drawing({{"ENTITIES", polyface({{"bad", {"1", "2", "three"}},
                                                    {"0", {"1", "2", "3"}},
                                                    {"bad2", {"1.5", "2", "3"}}})}}),
                    kTriangleFace, 1, 2, "bad"},
        LeftOutCase{"IndexBeyondWholeNumbers",
                    drawing({{"ENTITIES", polyface({{"bad", {"1", "2", "99999999999999999999"}}})}}),
                    {},
                    0,
                    1,
                    "bad"},
        // A block's record is said once, however often the block is placed; its good faces are
        // placed every time.
        LeftOutCase{"InABlockPlacedTwice",
                    drawing({{"BLOCKS",
                              block("P", "0 0 0",
                                    polyface({{"0", {"1", "2", "3", "4"}}, {"bad", {"1", "2", "0", "7"}}}))},
                             {"ENTITIES", insert("P") + insert("P")}}),
                    kSquareFace + kSquareFace, 2, 1, "bad"},
        // The first in the drawing, though model space's are met before the block is placed.
        LeftOutCase{"InABlockAndInModelSpace",
                    drawing({{"BLOCKS", block("P", "0 0 0", polyface({{"first", {"1", "2", "9"}}}))},
                             {"ENTITIES", insert("P") + polyface({{"later", {"8", "2", "3"}}})}}),
                    {},
                    0,
                    2,
                    "first"},
        LeftOutCase{"InABlockNothingPlaces",
                    drawing({{"BLOCKS", block("P", "0 0 0", polyface({{"bad", {"1", "2", "9"}}}))},
                             {"ENTITIES", kSquare}}),
                    kSquareFace, 1, 0, ""},
        LeftOutCase{
            "InPaperSpace",
            drawing({{"ENTITIES", Lines{"  0", "POLYLINE", " 67", "1",      " 70", "64",    "  0", "VERTEX",
                                        " 70", "192",      "  0", "VERTEX", " 70", "128",   " 71", "x",
                                        " 72", "2",        " 73", "3",      "  0", "SEQEND"}}}),
            {},
            0,
            0,
            ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Flat entities: SOLID and TRACE, and the walls a thickness raises ----

// An entity of the given type and groups, code and value in turn.
Lines entity(const std::string& type, const Lines& groups) {
    return Lines{"  0", type, "  8", "0"} + groups;
}

using XY = std::pair<std::string, std::string>;
using Ring = std::vector<XY>;

// The quads that a thickness raises from z0 to z1 on each segment of a path in the world's
// plane, as the 36 points of a unit circle or the segments of an arc give them.
Lines walls(const Ring& path, const std::string& z0, const std::string& z1) {
    Lines out;
    for (std::size_t k = 0; k + 1 < path.size(); ++k) {
        const XY& p = path[k];
        const XY& q = path[k + 1];
        out = out + face({p.first, p.second, z0, q.first, q.second, z0, q.first, q.second, z1, p.first,
                          p.second, z1});
    }
    return out;
}

// A polygon's face at each end, fanned from its first point into triangles.
Lines caps(const Ring& ring, const std::string& z0, const std::string& z1) {
    Lines out;
    for (const std::string& z : {z0, z1})
        for (std::size_t k = 1; k + 1 < ring.size(); ++k)
            out = out +
                  face({ring[0].first, ring[0].second, z, ring[k].first, ring[k].second, z, ring[k + 1].first,
                        ring[k + 1].second, z, ring[k + 1].first, ring[k + 1].second, z});
    return out;
}

// cos(10 k degrees) for k = 0 to 9, as the closest doubles are written.
const Lines kCos10 = {"1.0",
                      "0.984807753012208",
                      "0.9396926207859084",
                      "0.8660254037844387",
                      "0.766044443118978",
                      "0.6427876096865393",
                      "0.49999999999999994",
                      "0.3420201433256687",
                      "0.17364817766693033",
                      "0.0"};

// The points of the unit circle at 0, 10, ... 350 degrees, each quadrant a mirror of the first.
Ring unitCircle() {
    const auto minus = [](const std::string& v) { return v == "0.0" ? v : "-" + v; };
    Ring ring;
    for (int k = 0; k < 36; ++k) {
        const int q = k / 9, r = k % 9;
        const std::string& c = kCos10[static_cast<std::size_t>(r)];
        const std::string& s = kCos10[static_cast<std::size_t>(9 - r)];
        switch (q) {
            case 0:
                ring.emplace_back(c, s);
                break;
            case 1:
                ring.emplace_back(minus(s), c);
                break;
            case 2:
                ring.emplace_back(minus(c), minus(s));
                break;
            default:
                ring.emplace_back(s, minus(c));
                break;
        }
    }
    return ring;
}

// A quarter of a circle of radius 2 about the origin, in 9 segments.
const Ring kQuarterArc = {{"2.0", "0.0"},
                          {"1.969615506024416", "0.34729635533386066"},
                          {"1.8793852415718169", "0.6840402866513374"},
                          {"1.7320508075688774", "0.9999999999999999"},
                          {"1.532088886237956", "1.2855752193730785"},
                          {"1.2855752193730785", "1.532088886237956"},
                          {"0.9999999999999999", "1.7320508075688774"},
                          {"0.6840402866513374", "1.8793852415718169"},
                          {"0.34729635533386066", "1.969615506024416"},
                          {"0.0", "2.0"}};

// The half circle a bulge of 1 makes from (2, 0) to (2, 2), counterclockwise about (2, 1): 18
// segments, the ends the vertices themselves.
const Ring kHalfCircle = {{"2.0", "0.0"},
                          {"2.1736481776669305", "0.01519224698779198"},
                          {"2.342020143325669", "0.06030737921409157"},
                          {"2.5", "0.1339745962155613"},
                          {"2.6427876096865393", "0.233955556881022"},
                          {"2.766044443118978", "0.35721239031346075"},
                          {"2.866025403784439", "0.5"},
                          {"2.9396926207859084", "0.6579798566743313"},
                          {"2.984807753012208", "0.8263518223330697"},
                          {"3.0", "1.0"},
                          {"2.984807753012208", "1.1736481776669303"},
                          {"2.9396926207859084", "1.3420201433256687"},
                          {"2.866025403784439", "1.5"},
                          {"2.766044443118978", "1.6427876096865393"},
                          {"2.6427876096865393", "1.766044443118978"},
                          {"2.5", "1.8660254037844388"},
                          {"2.342020143325669", "1.9396926207859084"},
                          {"2.1736481776669305", "1.9848077530122081"},
                          {"2.0", "2.0"}};

Ring operator+(Ring a, const Ring& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A SOLID of corners (0, 0), (2, 0), (0, 1), (2, 1) 3 high, and its prism: the bottom and the top
// in the order 1, 2, 4, 3, then the sides of that outline.
const Lines kSolidPrism =
    entity("SOLID", {" 10", "0", " 20", "0", " 30", "0", " 11", "2", " 21", "0", " 31", "0", " 12", "0",
                     " 22", "1", " 32", "0", " 13", "2", " 23", "1", " 33", "0", " 39", "3"});
Lines solidPrismFaces(const std::string& z0, const std::string& z1) {
    const Ring outline = {{"0.0", "0.0"}, {"2.0", "0.0"}, {"2.0", "1.0"}, {"0.0", "1.0"}, {"0.0", "0.0"}};
    const auto at = [&](const std::string& z) {
        return face({"0.0", "0.0", z, "2.0", "0.0", z, "2.0", "1.0", z, "0.0", "1.0", z});
    };
    return at(z0) + at(z1) + walls(outline, z0, z1);
}

const Lines kThickLine =
    entity("LINE", {" 10", "1", " 20", "2", " 30", "3", " 11", "4", " 21", "2", " 31", "3", " 39", "2"});
const Lines kThickLineFace =
    face({"1.0", "2.0", "3.0", "4.0", "2.0", "3.0", "4.0", "2.0", "5.0", "1.0", "2.0", "5.0"});

INSTANTIATE_TEST_SUITE_P(
    FlatEntities, SuperClean,
    ::testing::Values(
        // Extrusion along x: the object's x, y and z lie along the world's y, z and x. The area
        // goes 1, 2, 4, 3; computed values are written as numbers.
        FacesCase{"SolidOfATiltedPlane",
                  drawing({{"ENTITIES",
                            entity("SOLID", {" 10", "0", " 20", "0", " 30", "0", " 11", "1", " 21", "0",
                                             " 31", "0", " 12", "0", " 22", "2", " 32", "0", " 13", "1",
                                             " 23", "2", " 33", "0", "210", "1", "220", "0", "230", "0"})}}),
                  face({"0.0", "0.0", "0.0", "0.0", "1.0", "0.0", "0.0", "1.0", "2.0", "0.0", "0.0", "2.0"}),
                  1},
        // Extrusion along y: x, y and z lie along -x, z and y. No fourth corner: a triangle.
        FacesCase{"TraceTriangleOfATiltedPlane",
                  drawing({{"ENTITIES", entity("TRACE", {" 10", "0", " 20", "0", " 30", "5", " 11", "3",
                                                         " 21", "0", " 31", "5", " 12", "0", " 22", "1",
                                                         " 32", "5", "210", "0", "220", "1", "230", "0"})}}),
                  face({"0.0", "5.0", "0.0", "-3.0", "5.0", "0.0", "0.0", "5.0", "1.0", "0.0", "5.0", "1.0"}),
                  1},
        FacesCase{"SolidPrism", drawing({{"ENTITIES", kSolidPrism}}), solidPrismFaces("0.0", "3.0"), 6},
        // A triangle's prism has three sides.
        FacesCase{"TrianglePrismOfNegativeThickness",
                  drawing({{"ENTITIES", entity("TRACE", {" 10", "0", " 20", "0", " 11", "2", " 21", "0",
                                                         " 12", "0", " 22", "1", " 39", "-1"})}}),
                  face({"0.0", "0.0", "0.0", "2.0", "0.0", "0.0", "0.0", "1.0", "0.0", "0.0", "1.0", "0.0"}) +
                      face({"0.0", "0.0", "-1.0", "2.0", "0.0", "-1.0", "0.0", "1.0", "-1.0", "0.0", "1.0",
                            "-1.0"}) +
                      walls({{"0.0", "0.0"}, {"2.0", "0.0"}, {"0.0", "1.0"}, {"0.0", "0.0"}}, "0.0", "-1.0"),
                  5},
        // A LINE's points are the world's; only its thickness follows the extrusion. Without a
        // thickness a LINE, an ARC and a CIRCLE give nothing.
        FacesCase{"LineWithThickness",
                  drawing({{"ENTITIES", kThickLine + entity("LINE", {" 10", "0", " 11", "1"}) +
                                            entity("ARC", {" 40", "1", " 51", "90"}) +
                                            entity("CIRCLE", {" 40", "1", " 39", "0"})}}),
                  kThickLineFace, 1},
        // The extrusion points down: a thickness of -2 raises the wall up the world's z.
        FacesCase{"NegativeThicknessAgainstADownwardExtrusion",
                  drawing({{"ENTITIES", entity("LINE", {" 10", "1", " 20", "2", " 30", "3", " 11", "4", " 21",
                                                        "2", " 31", "3", " 39", "-2", "230", "-1"})}}),
                  kThickLineFace, 1},
        FacesCase{"QuarterArc",
                  drawing({{"ENTITIES", entity("ARC", {" 10", "0", " 20", "0", " 30", "0", " 40", "2", " 39",
                                                       "1", " 50", "0", " 51", "90"})}}),
                  walls(kQuarterArc, "0.0", "1.0"), 9},
        // The caps, then the sides: 34 + 34 + 36.
        FacesCase{
            "Circle",
            drawing({{"ENTITIES",
                      entity("CIRCLE", {" 10", "0", " 20", "0", " 30", "0", " 40", "1", " 39", "2"})}}),
            caps(unitCircle(), "0.0", "2.0") + walls(unitCircle() + Ring{unitCircle()[0]}, "0.0", "2.0"),
            104},
        // Closed, at elevation 1, the second vertex's bulge of 1 a half circle: a straight side, 18
        // segments of the arc and the closing side.
        FacesCase{"ClosedBulgedLwPolyline",
                  drawing({{"ENTITIES", entity("LWPOLYLINE", {" 90", "3", " 70", "1", " 38", "1", " 39", "3",
                                                              " 10", "0", " 20", "0", " 10", "2", " 20", "0",
                                                              " 42", "1", " 10", "2", " 20", "2"})}}),
                  walls(Ring{{"0.0", "0.0"}} + kHalfCircle + Ring{{"0.0", "0.0"}}, "1.0", "4.0"), 20},
        // The same as an old-style POLYLINE, its elevation the z of its 10.
        FacesCase{
            "ClosedBulgedPolyline",
            drawing({{"ENTITIES",
                      entity("POLYLINE",
                             {" 66", "1", " 10", "0", " 20", "0", " 30", "1", " 70", "1", " 39", "3"}) +
                          entity("VERTEX", {" 10", "0", " 20", "0", " 30", "1"}) +
                          entity("VERTEX", {" 10", "2", " 20", "0", " 30", "1", " 42", "1"}) +
                          entity("VERTEX", {" 10", "2", " 20", "2", " 30", "1"}) + entity("SEQEND", {})}}),
            walls(Ring{{"0.0", "0.0"}} + kHalfCircle + Ring{{"0.0", "0.0"}}, "1.0", "4.0"), 20},
        // A block's face placed without a move is written as in model space; a rotation of 90
        // degrees and a scale of 2 give exact values too.
        FacesCase{
            "InARotatedScaledInsert",
            drawing({{"BLOCKS", block("FLAT", "0 0 0", kSolidPrism + kThickLine)},
                     {"ENTITIES", insert("FLAT") + insert("FLAT", {" 10", "10", " 41", "2", " 42", "2", " 43",
                                                                   "2", " 50", "90"})}}),
            solidPrismFaces("0.0", "3.0") + kThickLineFace +
                face({"10.0", "0.0", "0.0", "10.0", "4.0", "0.0", "8.0", "4.0", "0.0", "8.0", "0.0", "0.0"}) +
                face({"10.0", "0.0", "6.0", "10.0", "4.0", "6.0", "8.0", "4.0", "6.0", "8.0", "0.0", "6.0"}) +
                walls({{"10.0", "0.0"}, {"10.0", "4.0"}, {"8.0", "4.0"}, {"8.0", "0.0"}, {"10.0", "0.0"}},
                      "0.0", "6.0") +
                face({"6.0", "2.0", "6.0", "6.0", "8.0", "6.0", "6.0", "8.0", "10.0", "6.0", "2.0", "10.0"}),
            14}),
    [](const auto& info) { return std::string(info.param.name); });

// What holds surfaces but is not written is counted by kind: wide 2D polylines (a width on the
// polyline, a vertex or an LWPOLYLINE's constant width) and proxy entities, in model space and in
// the blocks it places, a block's once however often it is placed; not in paper space or in a
// block nothing places. A thickness does not make a wide polyline's band a wall.
TEST(SuperCleanLeftOut, WidePolylinesAndProxyEntitiesAreCountedAndSaid) {
    const Lines wideLw = entity(
        "LWPOLYLINE", {" 90", "2", " 43", "0.5", " 39", "1", " 10", "0", " 20", "0", " 10", "1", " 20", "0"});
    const Lines wideVertex = entity("POLYLINE", {" 66", "1", " 70", "0"}) + entity("VERTEX", {" 10", "0"}) +
                             entity("VERTEX", {" 10", "1", " 41", "0.25"}) + entity("SEQEND", {});
    const Lines widePolyline = entity("POLYLINE", {" 66", "1", " 40", "2", " 39", "5"}) +
                               entity("VERTEX", {" 10", "0"}) + entity("VERTEX", {" 10", "1"}) +
                               entity("SEQEND", {});
    const Lines narrow = entity(
        "LWPOLYLINE", {" 90", "2", " 43", "0", " 10", "0", " 20", "0", " 40", "0", " 10", "1", " 20", "0"});
    const Lines proxy = entity("ACAD_PROXY_ENTITY", {" 90", "498"});
    const Lines input =
        drawing({{"BLOCKS", block("PLACED", "0 0 0", proxy + wideLw + kSquare) +
                                block("UNUSED", "0 0 0", proxy + wideLw)},
                 {"ENTITIES", proxy + wideVertex + widePolyline + narrow + insert("PLACED") +
                                  insert("PLACED") + entity("ACAD_PROXY_ENTITY", {" 67", "1"}) +
                                  entity("LWPOLYLINE", {" 67", "1", " 43", "1"})}});
    test::TempDir dir;
    test::writeFile(dir.file("in.dxf"), test::joinLines(input));
    const CleanResult r = runPass(superClean(), dir.file("in.dxf"), dir.file("out.dxf"));
    ASSERT_TRUE(r.status.ok()) << r.status.toString();
    EXPECT_EQ(r.faces, 2u);
    EXPECT_EQ(r.notes.leftOut.proxyEntities, 2u);
    EXPECT_EQ(r.notes.leftOut.widePolylines, 3u);
    EXPECT_EQ(noteLines(r.notes, dir.file("in.dxf"), "--super-clean"),
              (Lines{dir.file("in.dxf") + ": left out 2 ACAD_PROXY_ENTITY, 3 wide polylines"}));

    // Nothing left out, nothing said.
    test::writeFile(dir.file("in.dxf"), test::joinLines(drawing({{"ENTITIES", narrow + kSolidPrism}})));
    const CleanResult plain = runPass(superClean(), dir.file("in.dxf"), dir.file("out.dxf"));
    ASSERT_TRUE(plain.status.ok()) << plain.status.toString();
    EXPECT_TRUE(noteLines(plain.notes, dir.file("in.dxf"), "--super-clean").empty());
}

// A value of an entity's geometry is refused only where the entity gives faces: a LINE without a
// thickness gives none, so its bad value does no harm.
TEST(SuperCleanFlatValues, AreRefusedWhereTheyGiveFaces) {
    test::TempDir dir;
    test::writeFile(
        dir.file("in.dxf"),
        test::joinLines(
            drawing({{"ENTITIES", entity("LINE", {" 10", "1,5", " 11", "2"}) +
                                      entity("CIRCLE", {" 67", "1", " 40", "x", " 39", "1"}) + kSquare}})));
    const CleanResult r = runPass(superClean(), dir.file("in.dxf"), dir.file("out.dxf"));
    ASSERT_TRUE(r.status.ok()) << r.status.toString();
    EXPECT_EQ(r.faces, 1u);
}

// ---- A file read twice, a pipe read once: the same result ----

// Where model space's INSERT names a block the drawing defines later, or would place more faces
// than the drawing has bytes, a file is read a second time, while a pipe holds model space back
// until its end.
struct ReadingCase {
    const char* name;
    std::string bytes;
};
void PrintTo(const ReadingCase& c, std::ostream* os) {
    *os << c.name;
}

CleanResult cleanThroughPipe(const std::string& bytes, const std::string& fifo, const std::string& output,
                             DataList* list, const CleanOptions& options = superClean()) {
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);
    std::thread feed([&] {
        std::ofstream pipe(fifo, std::ios::binary);
        pipe << bytes;
    });
    CleanResult r = runPass(options, fifo, output, list);
    feed.join();
    return r;
}

class SuperCleanReadings : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(SuperCleanReadings, FileReadTwiceWritesWhatAPipeReadOnceWrites) {
    const ReadingCase& c = GetParam();
    test::TempDir dir;
    test::writeFile(dir.file("in.dxf"), c.bytes);
    DataList fileList, pipeList;
    const CleanResult file = runPass(superClean(), dir.file("in.dxf"), dir.file("file.dxf"), &fileList);
    const CleanResult pipe = cleanThroughPipe(c.bytes, dir.file("pipe"), dir.file("pipe.dxf"), &pipeList);
    ASSERT_TRUE(file.status.ok()) << file.status.toString();
    ASSERT_TRUE(pipe.status.ok()) << pipe.status.toString();
    EXPECT_GT(file.faces, 0u);
    EXPECT_EQ(file.faces, pipe.faces);
    EXPECT_EQ(file.notes.badFaceRecords, pipe.notes.badFaceRecords);
    EXPECT_EQ(file.notes.firstBadFaceRecordLine, pipe.notes.firstBadFaceRecordLine);
    EXPECT_EQ(listLines(fileList), listLines(pipeList));
    EXPECT_EQ(test::readFile(dir.file("file.dxf")), test::readFile(dir.file("pipe.dxf")));
}

Lines arrayInsert(const std::string& name, int side) {
    return insert(name, {" 70", std::to_string(side), " 71", std::to_string(side), " 44", "2", " 45", "2"});
}

std::string binaryDrawingWithBlocksLast() {
    test::BinaryDrawing b(test::BinaryDrawing::Codes::OneByte);
    b.text(0, "SECTION").text(2, "ENTITIES").face("A", 1);
    b.text(0, "INSERT").text(8, "0").text(2, "LEAF").real(10, 10).real(41, 2).face("B", 2);
    b.text(0, "ENDSEC").text(0, "SECTION").text(2, "BLOCKS").text(0, "BLOCK").text(8, "0").text(2, "LEAF");
    b.int16(70, 0).real(10, 1).real(20, 0).real(30, 0).face("C", 3).text(0, "ENDBLK");
    b.text(0, "ENDSEC").text(0, "EOF");
    return b.bytes();
}

INSTANTIATE_TEST_SUITE_P(
    Drawings, SuperCleanReadings,
    ::testing::Values(
        // Face records left out before and after the INSERT and in the block: each said once.
        ReadingCase{
            "BlocksAfterTheEntities",
            test::joinLines(drawing(
                {{"ENTITIES", kSquare + polyface({{"first", {"1", "2", "9"}}, {"0", {"1", "2", "3"}}}) +
                                  insert("LATE", {" 10", "5"}) + kSquare +
                                  polyface({{"later", {"1", "7", "3"}}}) + insert("LATE")},
                 {"BLOCKS", block("LATE", "0 0 0", kSquare + polyface({{"inblock", {"1", "8", "3"}}}))}}))},
        // A block read before the entities inserts one read after them; a second ENTITIES section.
        ReadingCase{
            "NestedBlockDefinedLater",
            test::joinLines(drawing({{"BLOCKS", block("OUTER", "1 0 0", insert("INNER", {" 50", "90"}))},
                                     {"ENTITIES", kSquare + insert("OUTER", {" 20", "3"}) + kSquare},
                                     {"ENTITIES", insert("INNER") + kSquare},
                                     {"BLOCKS", block("INNER", "0 0 0", kSquare)}}))},
        // Nine hundred faces of one INSERT: more than the drawing has bytes.
        ReadingCase{
            "ManyFacesOfABlockReadFirst",
            test::joinLines(drawing({{"BLOCKS", block("F", "0 0 0", kSquare)},
                                     {"ENTITIES", kSquare + arrayInsert("F", 30) + kSquare + insert("F")}}))},
        ReadingCase{
            "ByteOrderMarkAndComments",
            "\xef\xbb\xbf" +
                test::joinLines(drawing({{"ENTITIES", Lines{"999", "a comment"} + kSquare + insert("LATE") +
                                                          Lines{"999", "another"} + kSquare},
                                         {"BLOCKS", block("LATE", "0 0 0", kSquare)}}))},
        ReadingCase{"BinaryDrawing", binaryDrawingWithBlocksLast()}),
    [](const auto& info) { return std::string(info.param.name); });

// The hooks see the bytes of both readings as one rise to the file's size, reached once.
TEST(SuperCleanReadings, ProgressRisesOnceToTheSize) {
    Lines entities = insert("LATE");
    for (int i = 0; i < 100000; ++i) entities.insert(entities.end(), kSquare.begin(), kSquare.end());
    const std::string bytes =
        test::joinLines(drawing({{"ENTITIES", entities}, {"BLOCKS", block("LATE", "0 0 0", kSquare)}}));
    ASSERT_GT(bytes.size(), 3 * kProgressStep);
    test::TempDir dir;
    test::writeFile(dir.file("in.dxf"), bytes);
    std::vector<std::uint64_t> seen;
    CleanHooks hooks;
    hooks.progress = [&](std::uint64_t read, std::uint64_t size) {
        EXPECT_EQ(size, bytes.size());
        seen.push_back(read);
    };
    const CleanResult r = runPass(superClean(), dir.file("in.dxf"), dir.file("out.dxf"), nullptr, hooks);
    ASSERT_TRUE(r.status.ok()) << r.status.toString();
    EXPECT_EQ(r.faces, 100001u);
    ASSERT_GT(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), bytes.size());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), bytes.size()), 1);
}

// Exactly 64 levels are allowed.
TEST(SuperCleanNesting, SixtyFourLevelsArePlaced) {
    test::TempDir dir;
    test::writeFile(dir.file("in.dxf"),
                    test::joinLines(drawing({{"BLOCKS", chain(64)}, {"ENTITIES", insert("B0")}})));
    const CleanResult r = runPass(superClean(), dir.file("in.dxf"), dir.file("out.dxf"));
    ASSERT_TRUE(r.status.ok()) << r.status.toString();
    EXPECT_EQ(r.faces, 1u);
}

// ---- A second reader: ezdxf finds the same faces, corner by corner ----

struct Shell {
    int exit;
    std::string out;
};
Shell shell(const std::string& command) {
    test::TempDir io;
    const int status = std::system((command + " >" + io.file("out") + " 2>&1").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::readFile(io.file("out"))};
}

bool haveEzdxf() {
    return shell(std::string(TIDEX_PYTHON) + " -c 'import ezdxf'").exit == 0;
}

using Face = std::vector<double>;  // x, y, z of the four corners

std::vector<Face> facesWritten(const std::string& path) {
    std::vector<Face> faces;
    std::istringstream in(test::readFile(path));
    Lines lines;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    for (std::size_t i = 0; i + 26 <= lines.size(); ++i) {
        if (lines[i] != "0" || lines[i + 1] != "3DFACE" || lines[i + 2] != "10") continue;
        Face f;
        for (std::size_t k = 0; k < 12; ++k) f.push_back(std::stod(lines[i + 3 + 2 * k]));
        faces.push_back(f);
        i += 25;
    }
    return faces;
}

std::vector<Face> facesOfEzdxf(const std::string& path) {
    const Shell r =
        shell(std::string(TIDEX_PYTHON) + " " + std::string(TIDEX_EZDXF_FACES) + " faces '" + path + "'");
    EXPECT_EQ(r.exit, 0) << r.out;
    std::vector<Face> faces;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) {
        std::istringstream values(l);
        Face f;
        for (double v; values >> v;) f.push_back(v);
        faces.push_back(f);
    }
    return faces;
}

void expectSameFaces(const std::string& drawing, std::uint64_t count) {
    test::TempDir dir;
    const CleanResult r = runPass(superClean(), drawing, dir.file("out.dxf"));
    ASSERT_TRUE(r.status.ok()) << r.status.toString();
    const std::vector<Face> ours = facesWritten(dir.file("out.dxf"));
    const std::vector<Face> theirs = facesOfEzdxf(drawing);
    EXPECT_EQ(r.faces, count);
    EXPECT_EQ(ours.size(), count);
    ASSERT_EQ(theirs.size(), count);
    int wrong = 0;
    for (std::size_t f = 0; f < count && wrong < 5; ++f)
        for (std::size_t k = 0; k < 12; ++k)
            if (std::fabs(ours[f][k] - theirs[f][k]) > 1e-9 * std::max(1.0, std::fabs(theirs[f][k]))) {
                ADD_FAILURE() << drawing << ": face " << f << ", value " << k << ": " << ours[f][k]
                              << " against " << theirs[f][k];
                ++wrong;
                break;
            }
}

struct Shared {
    const char* file;
    std::uint64_t faces;
};
class SuperCleanShared : public ::testing::TestWithParam<Shared> {};

// These drawings have no plain 3DFACE in their ENTITIES, or not only those.
TEST_P(SuperCleanShared, GivesTheFacesEzdxfFindsInModelSpace) {
    const std::string input = std::string(TIDEX_SHARED_DXF) + "/" + GetParam().file;
    if (!fs::exists(input)) GTEST_SKIP() << "no shared drawings beside the checkout";
    if (!haveEzdxf()) GTEST_SKIP() << "ezdxf is missing (Debian package python3-ezdxf)";
    expectSameFaces(input, GetParam().faces);
}

INSTANTIATE_TEST_SUITE_P(Drawings, SuperCleanShared,
                         ::testing::Values(Shared{"PinkEggFromLW.dxf", 288}, Shared{"rifle.dxf", 572},
                                           Shared{"wuson.dxf", 3732}, Shared{"issue_2229.dxf", 1290}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             n = n.substr(0, n.find('.'));
                             std::erase_if(
                                 n, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                             return n;
                         });

// ezdxf writes a drawing of every source (rotated, scaled, extruded, nested and arrayed INSERTs,
// polyface and polygon meshes, a MESH with a pentagon, a paper space face, a block nothing
// inserts) in the newest and an older version, as text and as a binary drawing.
TEST(SuperCleanEzdxfWritten, GivesTheFacesEzdxfFinds) {
    if (!haveEzdxf()) GTEST_SKIP() << "ezdxf is missing (Debian package python3-ezdxf)";
    for (const char* version : {"R2018", "R2000"}) {
        for (const char* form : {"", " binary"}) {
            test::TempDir dir;
            const std::string drawing = dir.file(std::string(version) + ".dxf");
            const Shell made = shell(std::string(TIDEX_PYTHON) + " " + std::string(TIDEX_EZDXF_FACES) +
                                     " write '" + drawing + "' " + version + form);
            ASSERT_EQ(made.exit, 0) << made.out;
            SCOPED_TRACE(std::string(version) + form);
            expectSameFaces(drawing, 64);
        }
    }
}

// ezdxf writes SOLIDs, TRACEs and entities with a thickness (tilted, negative, bulged, closed), in
// model space and in a block placed scaled unevenly and turned; the reference finds their faces
// by the same rule with ezdxf's reading and coordinate systems.
TEST(SuperCleanEzdxfWritten, FlatEntitiesGiveTheFacesOfTheRule) {
    if (!haveEzdxf()) GTEST_SKIP() << "ezdxf is missing (Debian package python3-ezdxf)";
    for (const char* version : {"R2018", "R2000"}) {
        test::TempDir dir;
        const std::string drawing = dir.file(std::string(version) + ".dxf");
        const Shell made = shell(std::string(TIDEX_PYTHON) + " " + std::string(TIDEX_EZDXF_FACES) +
                                 " write-flat '" + drawing + "' " + version);
        ASSERT_EQ(made.exit, 0) << made.out;
        SCOPED_TRACE(version);
        expectSameFaces(drawing, 498);
    }
}

// ---- Faces in writers' order, copied a chunk of lines at a time ----

// All a user sees of one cleaning: its message, count and notes, the output file (or the old one
// it kept) and the window's list.
struct Seen {
    std::string status;
    std::uint64_t faces = 0;
    Lines notes;
    std::string output;
    Lines list;
};

Seen cleanOnce(const CleanOptions& options, const std::string& input, const std::string& output,
               bool withList) {
    test::writeFile(output, "the old output");
    DataList list;
    const CleanResult r = runPass(options, input, output, withList ? &list : nullptr);
    return {r.status.toString(), r.faces, noteLines(r.notes, input, "--super-clean"), test::readFile(output),
            listLines(list)};
}

// The copy of faces in writers' order gives what the general reading gives, byte for byte, with
// the window's list and without.
void expectSameAsGeneral(const std::string& input, CleanOptions options = superClean()) {
    test::TempDir dir;
    for (bool withList : {false, true}) {
        SCOPED_TRACE(withList ? "with the window's list" : "without a list");
        options.generalFacesOnly = true;
        const Seen general = cleanOnce(options, input, dir.file("general.dxf"), withList);
        options.generalFacesOnly = false;
        const Seen copied = cleanOnce(options, input, dir.file("copied.dxf"), withList);
        EXPECT_EQ(copied.status, general.status);
        EXPECT_EQ(copied.faces, general.faces);
        EXPECT_EQ(copied.notes, general.notes);
        EXPECT_TRUE(copied.output == general.output) << "the outputs differ";
        EXPECT_EQ(copied.list, general.list);
    }
}

// A face as its pairs of group code and value.
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A face as writers write it: layer and colour, the corners 10, 20, 30 to 13, 23, 33, edge flags;
// values of every length up to the copy's 16 bytes, picked by seed.
Pairs plainFace(int seed) {
    static const char* const kValues[] = {"1.5", "-2",       "+3.25",           "0.0",
                                          ".5",  "-0.125",   "12345.678901234", "1234567890.12345",
                                          "7",   "-99999.5", "-123456789.1234", "0.000001"};
    Pairs p = {{"8", "L1"}, {"62", "3"}};
    for (int k = 0; k < 4; ++k)
        for (int axis = 0; axis < 3; ++axis)
            p.push_back({std::to_string(10 * (axis + 1) + k), kValues[(seed + 3 * k + axis) % 12]});
    p.push_back({"70", "0"});
    return p;
}
constexpr std::size_t kFirstCorner = 2;  // where plainFace()'s corners start

struct FaceShape {
    std::string name;
    Pairs pairs;
};

// The plain face, and every way of leaving writers' order at every place in it.
std::vector<FaceShape> faceShapes() {
    const Pairs base = plainFace(0);
    std::vector<FaceShape> shapes{{"plain", base}};
    const auto add = [&](std::string name, Pairs p) { shapes.push_back({std::move(name), std::move(p)}); };
    for (std::size_t i = 0; i < 12; ++i) {
        const std::size_t at = kFirstCorner + i;
        const std::string code = base[at].first;
        Pairs p = base;
        if (i < 11) {
            std::swap(p[at], p[at + 1]);
            add(code + " after the next corner", p);
        }
        p = base;
        p.erase(p.begin() + static_cast<std::ptrdiff_t>(at));
        add("no " + code, p);
        p = base;
        p.insert(p.begin() + static_cast<std::ptrdiff_t>(at) + 1, base[at]);
        add(code + " twice", p);
        p = base;
        p.push_back(base[at]);
        add(code + " again after the edge flags", p);
        // Numbers that are not plain, values that are no number, and lengths about the copy's 16.
        for (const char* v :
             {"1e5", "-1.5E-3", "1.5.2", "abc", "", "1.", "-", "+", ".", "-.5", "+7", "12345678901234567",
              "1234567890123456", "1,5", "0x10", "nan", "inf", "1 5", "--1"}) {
            p = base;
            p[at].second = v;
            add(code + " of \"" + v + "\"", p);
        }
        for (const char* prefix : {"0", "+", "00"}) {
            p = base;
            p[at].first = prefix + code;
            add(code + " written " + p[at].first, p);
        }
    }
    const Pairs groups[] = {
        {{"102", "{ACAD_REACTORS"}, {"330", "1F"}, {"102", "}"}},
        {{"102", "{ACAD_XDICTIONARY"}, {"10", "5.0"}, {"102", "}"}},
        {{"1001", "TIDEX"}, {"1000", "marked"}, {"1040", "2.5"}},
        {{"67", "1"}},
        {{"67", "0"}},
        {{"999", "a comment"}},
        {{"8", "L2"}},
        {{"62", "5"}},
        {{"-3", "x"}},
        {{"5", "1F"}, {"330", "2"}, {"100", "AcDbEntity"}},
        {{"39", "2.5"}},
    };
    for (const Pairs& g : groups)
        for (std::size_t at = 0; at <= base.size(); ++at) {
            Pairs p = base;
            p.insert(p.begin() + static_cast<std::ptrdiff_t>(at), g.begin(), g.end());
            add(g.front().first + " " + g.front().second + " before pair " + std::to_string(at), p);
        }
    add("corners only", Pairs(base.begin() + kFirstCorner, base.begin() + kFirstCorner + 12));
    // Still numbers without their last byte, as a wrong look at a line's end would read them.
    Pairs longer = base;
    for (std::size_t i = 0; i < 12; ++i) longer[kFirstCorner + i].second = std::to_string(100 + i) + ".125";
    add("values of seven bytes", longer);
    Pairs p = base;
    p.erase(p.begin());
    add("no layer", p);
    p = base;
    p[0].second = "";
    add("an empty layer", p);
    return shapes;
}

// How a writer spells the lines.
struct LineForm {
    const char* name;
    const char* end;  // empty: LF after every other value, CR LF after the other lines
    bool aligned;     // group codes right-aligned to three places
    bool blanks;      // a blank after every value, a tab before every group code
};
void PrintTo(const LineForm& f, std::ostream* os) {
    *os << f.name;
}

std::string written(const std::vector<std::pair<std::string, Pairs>>& entities, const LineForm& form) {
    Lines lines;
    const auto pair = [&](const std::string& code, const std::string& value) {
        std::string c = form.aligned && code.size() < 3 ? std::string(3 - code.size(), ' ') + code : code;
        lines.push_back(form.blanks ? "\t" + c : c);
        lines.push_back(form.blanks ? value + " " : value);
    };
    for (const auto& [type, pairs] : entities) {
        pair("0", type);
        for (const auto& [code, value] : pairs) pair(code, value);
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += lines[i] + (*form.end != '\0' ? form.end : i % 4 == 3 ? "\n" : "\r\n");
    return text;
}

// Each shape after a face the copy takes and after another entity, in an ENTITIES section between
// a HEADER and the blocks placed (one after model space, so a file is read twice).
std::string drawingWith(const Pairs& shape, const LineForm& form) {
    const Pairs header = {{"2", "HEADER"}, {"9", "$ACADVER"}, {"1", "AC1009"}};
    const Pairs line = {{"8", "0"},  {"10", "0"}, {"20", "0"}, {"30", "0"},
                        {"11", "1"}, {"21", "1"}, {"31", "1"}};
    const Pairs block = {{"8", "0"}, {"2", "LATE"}, {"70", "0"}, {"10", "1"}, {"20", "2"}, {"30", "3"}};
    return written({{"SECTION", header},
                    {"ENDSEC", {}},
                    {"SECTION", {{"2", "ENTITIES"}}},
                    {"3DFACE", plainFace(1)},
                    {"3DFACE", shape},
                    {"3DFACE", plainFace(2)},
                    {"LINE", line},
                    {"3DFACE", shape},
                    {"INSERT", {{"8", "L1"}, {"2", "LATE"}, {"10", "5"}, {"20", "5"}, {"30", "0"}}},
                    {"3DFACE", plainFace(3)},
                    {"3DFACE", shape},
                    {"ENDSEC", {}},
                    {"SECTION", {{"2", "BLOCKS"}}},
                    {"BLOCK", block},
                    {"3DFACE", shape},
                    {"3DFACE", plainFace(4)},
                    {"ENDBLK", {}},
                    {"ENDSEC", {}},
                    {"EOF", {}}},
                   form);
}

class SuperCleanCopiesPlainFaces : public ::testing::TestWithParam<LineForm> {};

// At every difference from writers' order the general reading takes the face, with its result,
// count, notes and messages, and the copy goes on at the next plain face.
TEST_P(SuperCleanCopiesPlainFaces, AsTheGeneralReadingWritesThem) {
    test::TempDir dir;
    for (const FaceShape& shape : faceShapes()) {
        SCOPED_TRACE(shape.name);
        test::writeFile(dir.file("in.dxf"), drawingWith(shape.pairs, GetParam()));
        expectSameAsGeneral(dir.file("in.dxf"));
    }
}

// The threads that clean blocks ahead copy faces in writers' order too, each block's from the first
// entity start in it: every shape in blocks small enough to cut its faces at every place gives what
// one thread gives.
TEST_P(SuperCleanCopiesPlainFaces, InBlocksAsOneThreadCopiesThem) {
    test::TempDir dir;
    CleanOptions options = superClean();
    for (const FaceShape& shape : faceShapes()) {
        SCOPED_TRACE(shape.name);
        test::writeFile(dir.file("in.dxf"), drawingWith(shape.pairs, GetParam()));
        options.threads = 1;
        const Seen one = cleanOnce(options, dir.file("in.dxf"), dir.file("out.dxf"), true);
        options.threads = 3;
        for (std::size_t block : {173u, 521u}) {
            SCOPED_TRACE("blocks of " + std::to_string(block) + " bytes");
            options.blockBytes = block;
            const Seen blocks = cleanOnce(options, dir.file("in.dxf"), dir.file("out.dxf"), true);
            EXPECT_EQ(blocks.status, one.status);
            EXPECT_EQ(blocks.faces, one.faces);
            EXPECT_EQ(blocks.notes, one.notes);
            EXPECT_TRUE(blocks.output == one.output) << "the outputs differ";
            EXPECT_EQ(blocks.list, one.list);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SuperCleanCopiesPlainFaces,
    ::testing::Values(LineForm{"CrLfAligned", "\r\n", true, false}, LineForm{"Lf", "\n", false, false},
                      LineForm{"CrAlone", "\r", true, false}, LineForm{"LfAligned", "\n", true, false},
                      LineForm{"CrLfWithBlanks", "\r\n", true, true}, LineForm{"LfAndCrLf", "", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A layer choice lets the copied faces through by their layers as it does the others, and learns
// the layers in the same order.
TEST(SuperCleanCopiesPlainFaces, ChosenLayersAsTheGeneralReadingDoes) {
    std::vector<std::pair<std::string, Pairs>> entities = {{"SECTION", {{"2", "ENTITIES"}}}};
    int seed = 0;
    for (const char* layer : {"L1", "L2", "l1", "WALLS", "0", "L2", "ROOF", "L1 ", "\tL2"}) {
        Pairs f = plainFace(seed++);
        f[0].second = layer;
        entities.push_back({"3DFACE", f});
    }
    Pairs twoLayers = plainFace(seed);
    twoLayers.push_back({"8", "ROOF"});
    entities.push_back({"3DFACE", twoLayers});
    entities.push_back({"3DFACE", Pairs(twoLayers.begin() + 1, twoLayers.end())});  // layer 0, then ROOF
    entities.push_back({"ENDSEC", {}});
    entities.push_back({"EOF", {}});
    test::TempDir dir;
    test::writeFile(dir.file("in.dxf"), written(entities, {"", "\r\n", true, false}));
    const std::vector<LayerPatterns> choices = {
        {{"L1"}, {}, false}, {{}, {"L*"}, false}, {{"ROOF", "NONE"}, {}, false}, {{"0"}, {}, true}};
    for (const LayerPatterns& layers : choices) {
        CleanOptions o = superClean();
        o.layers = layers;
        expectSameAsGeneral(dir.file("in.dxf"), o);
    }
}

// The reader's first block ends 1 MiB into the file: faces that it cuts at every place, the rest
// of the face coming with the next block, and the same drawing through a pipe, whose reads end
// anywhere.
TEST(SuperCleanCopiesPlainFaces, FacesCutByTheReadersBlocks) {
    const LineForm form{"", "\r\n", true, false};
    std::vector<std::pair<std::string, Pairs>> faces;
    for (int i = 0; i < 8; ++i) faces.push_back({"3DFACE", plainFace(i)});
    const std::string entities = written(faces, form);
    const std::string start = written({{"SECTION", {{"2", "HEADER"}}}}, form);
    const std::string end = written({{"ENDSEC", {}}, {"SECTION", {{"2", "ENTITIES"}}}}, form);
    const std::string close = written({{"ENDSEC", {}}, {"EOF", {}}}, form);
    constexpr std::size_t kBlock = 1u << 20;
    const std::size_t before = written({faces[0], faces[1], faces[2]}, form).size();
    test::TempDir dir;
    for (std::size_t cut = 0; cut <= written({faces[3]}, form).size() + 2; cut += 3) {
        SCOPED_TRACE("the block ends " + std::to_string(cut) + " bytes into the fourth face");
        // Comments in the header bring the fourth face to the block's end.
        std::string text = start;
        const std::size_t want = kBlock - cut - before - end.size();
        while (text.size() + 400 < want) text += "999\r\n" + std::string(190, 'c') + "\r\n";
        text += "999\r\n" + std::string(want - text.size() - 7, 'c') + "\r\n";
        ASSERT_EQ(text.size(), want);
        text += end + entities + close;
        test::writeFile(dir.file("in.dxf"), text);
        expectSameAsGeneral(dir.file("in.dxf"));
    }
}

// Tens of thousands of faces, now and then one the general reading takes, read through a pipe
// (whose reads end anywhere) as from the file.
TEST(SuperCleanCopiesPlainFaces, ThroughAPipe) {
    const std::vector<FaceShape> shapes = faceShapes();
    std::vector<std::pair<std::string, Pairs>> entities = {{"SECTION", {{"2", "ENTITIES"}}}};
    for (int i = 0; i < 30000; ++i) {
        const Pairs& shape = shapes[static_cast<std::size_t>(i) % shapes.size()].pairs;
        // Where a shape is refused, a plain face instead: the drawing is to be read to its end.
        const bool refused = std::any_of(shape.begin(), shape.end(), [](const auto& p) {
            return p.second.empty() || p.second == "abc" || p.second == "1.5.2" || p.second == "-" ||
                   p.second == "+" || p.second == "." || p.second == "1,5" || p.second == "0x10" ||
                   p.second == "nan" || p.second == "inf" || p.second == "1 5" || p.second == "--1" ||
                   p.first == "00";
        });
        entities.push_back({"3DFACE", i % 4 == 0 && !refused ? shape : plainFace(i)});
    }
    entities.push_back({"ENDSEC", {}});
    entities.push_back({"EOF", {}});
    const std::string text = written(entities, {"", "\r\n", true, false});
    test::TempDir dir;
    test::writeFile(dir.file("in.dxf"), text);
    CleanOptions general = superClean();
    general.generalFacesOnly = true;
    DataList generalList, copiedList;
    const CleanResult g =
        cleanThroughPipe(text, dir.file("pipe1"), dir.file("general.dxf"), &generalList, general);
    const CleanResult c = cleanThroughPipe(text, dir.file("pipe2"), dir.file("copied.dxf"), &copiedList);
    ASSERT_TRUE(g.status.ok()) << g.status.toString();
    ASSERT_TRUE(c.status.ok()) << c.status.toString();
    EXPECT_GT(g.faces, 29000u);
    EXPECT_EQ(c.faces, g.faces);
    EXPECT_TRUE(test::readFile(dir.file("copied.dxf")) == test::readFile(dir.file("general.dxf")));
    EXPECT_EQ(listLines(copiedList), listLines(generalList));
    expectSameAsGeneral(dir.file("in.dxf"));
}

// Binary drawings are read as their text form: their faces are copied as the general reading
// writes them.
TEST(SuperCleanCopiesPlainFaces, FromBinaryDrawings) {
    for (auto codes : {test::BinaryDrawing::Codes::OneByte, test::BinaryDrawing::Codes::TwoBytes}) {
        test::BinaryDrawing b(codes);
        b.text(0, "SECTION").text(2, "ENTITIES");
        for (int i = 0; i < 3000; ++i) b.face(i % 3 ? "L1" : "L2", i * 0.37 - 500);
        b.text(0, "3DFACE").text(8, "0").real(10, 1).real(20, 2).real(11, 3).real(30, 4);
        b.face("L1", 1e300).face("L1", 1e-300);
        b.text(0, "ENDSEC").text(0, "EOF");
        test::TempDir dir;
        test::writeFile(dir.file("in.dxf"), b.bytes());
        expectSameAsGeneral(dir.file("in.dxf"));
    }
}

// The real drawings beside the checkout, and drawings ezdxf writes in every version from R12 on
// (and as a binary drawing), give the same output both ways.
TEST(SuperCleanCopiesPlainFaces, FromRealAndEzdxfWrittenDrawings) {
    std::vector<std::string> drawings;
    if (fs::exists(TIDEX_SHARED_DXF))
        for (const auto& e : fs::directory_iterator(TIDEX_SHARED_DXF))
            if (e.path().extension() == ".dxf") drawings.push_back(e.path().string());
    if (haveEzdxf()) {
        static const std::string made = test::folderMadeBy({TIDEX_EZDXF_PLAIN_FACES});
        for (const auto& e : fs::directory_iterator(made)) drawings.push_back(e.path().string());
    }
    if (drawings.empty()) GTEST_SKIP() << "neither shared drawings nor ezdxf (Debian package python3-ezdxf)";
    std::sort(drawings.begin(), drawings.end());
    for (const std::string& drawing : drawings) {
        SCOPED_TRACE(drawing);
        expectSameAsGeneral(drawing);
        expectSameAsGeneral(drawing, superClean(false));
    }
}

}  // namespace
}  // namespace tidex

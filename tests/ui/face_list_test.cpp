// SPDX-License-Identifier: MIT
#include "ui/face_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "cleaning/clean_pass.h"
#include "cleaning/output/data_list.h"
#include "tests/support/test_files.h"

namespace {

using tidex::DataList;
using tidex::FaceCorner;
using tidex::FaceList;

DataList listOf(std::initializer_list<std::string_view> lines) {
    DataList list;
    for (std::string_view line : lines) list.append(line);
    return list;
}

// The corners as the drawing gives them, undoing the reader's origin.
std::vector<std::array<double, 3>> cornersOf(const FaceList& list, const tidex::Face& face) {
    std::vector<std::array<double, 3>> corners;
    for (const FaceCorner& c : face.corner)
        corners.push_back({c.x + list.origin[0], c.y + list.origin[1], c.z + list.origin[2]});
    return corners;
}

using Corners = std::vector<std::array<double, 3>>;

struct Case {
    const char* name;
    std::vector<std::string_view> lines;
    std::vector<Corners> faces;  // the faces with an area, in order
    std::size_t points = 0;      // faces drawn as points
    std::size_t skipped = 0;     // faces cut off or unreadable
};

// What the cleaning leaves: group codes without blanks, the layer removed, the section closed by an
// empty face.
const std::vector<Case> kCases = {
    {"quad and triangle",
     {"0",  "SECTION", "2",  "ENTITIES", "0",  "3DFACE", "10", "0",      "20", "0", "30", "0",
      "11", "1",       "21", "0",        "31", "0",      "12", "1",      "22", "1", "32", "0",
      "13", "0",       "23", "1",        "33", "0",      "0",  "3DFACE", "10", "5", "20", "5",
      "30", "1",       "11", "6",        "21", "5",      "31", "1",      "12", "5", "22", "6",
      "32", "1",       "0",  "3DFACE",   "0",  "ENDSEC", "0",  "EOF"},
     {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{5, 5, 1}, {6, 5, 1}, {5, 6, 1}, {5, 6, 1}}}},
    {"keyword in any case, other entities passed over",
     {"0",   "LINE", "10",  "100", "20",     "100", "30", "100", "11",   "200", "21",
      "200", "31",   "200", "0",   "3dFace", "62",  "3",  "10",  "-1.5", "20",  "2.25",
      "30",  "1e1",  "11",  "1",   "21",     "2",   "31", "10",  "12",   "1",   "22",
      "3",   "32",   "10",  "13",  "-1.5",   "23",  "3",  "33",  "10",   "0",   "ENDSEC"},
     {{{-1.5, 2.25, 10}, {1, 2, 10}, {1, 3, 10}, {-1.5, 3, 10}}}},
    {"the empty closing face is no face",
     {"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "0", "ENDSEC", "0", "EOF"},
     {}},
    {"a face cut off by the end of the list",
     {"0", "3DFACE", "10", "0", "20", "0", "30", "0", "11", "1", "21", "0", "31", "0", "12", "1", "22"},
     {},
     0,
     1},
    {"a face cut off after its last group",
     {"0",  "3DFACE", "10", "0", "20", "0", "30", "0", "11", "1",
      "21", "0",      "31", "0", "12", "1", "22", "1", "32", "0"},
     {},
     0,
     1},
    {"corners all equal, or in one line, are points",
     {"0",  "3DFACE", "10", "2", "20", "2", "30", "2", "11", "2", "21", "2",      "31", "2", "12", "2",
      "22", "2",      "32", "2", "13", "2", "23", "2", "33", "2", "0",  "3DFACE", "10", "0", "20", "0",
      "30", "0",      "11", "1", "21", "1", "31", "1", "12", "3", "22", "3",      "32", "3", "0",  "EOF"},
     {},
     2},
    {"a corner that is no number, and lines out of step with their pairs",
     {"0",  "3DFACE", "10", "x", "20", "0",      "30",     "0",  "11", "1",  "21", "0",  "31", "0", "12", "1",
      "22", "1",      "32", "0", "0",  "3DFACE", "LAYER1", "10", "0",  "20", "0",  "30", "0",  "0", "EOF"},
     {},
     0,
     2},
};

class FaceListCases : public ::testing::TestWithParam<Case> {};

TEST_P(FaceListCases, ReadsTheFacesOfTheList) {
    const Case& c = GetParam();
    DataList list;
    for (std::string_view line : c.lines) list.append(line);
    const FaceList read = tidex::readFaces(list);
    ASSERT_EQ(read.faces.size(), c.faces.size());
    for (std::size_t i = 0; i < c.faces.size(); ++i) {
        const Corners got = cornersOf(read, read.faces[i]);
        for (int k = 0; k < 4; ++k)
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(got[k][a], c.faces[i][k][a], 1e-5) << "face " << i << " corner " << k;
    }
    EXPECT_EQ(read.counts.faces, c.faces.size());
    EXPECT_EQ(read.counts.points, c.points);
    EXPECT_EQ(read.points.size(), c.points);
    EXPECT_EQ(read.counts.skipped, c.skipped);
}

INSTANTIATE_TEST_SUITE_P(Lists, FaceListCases, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// The bounds fit every corner, points included; the corners keep their precision far from zero.
TEST(FaceList, BoundsAndPrecisionFarFromZero) {
    const DataList list =
        listOf({"0",  "3DFACE",    "10", "500000.25", "20", "6000000.5", "30", "-3",        "11", "500001.25",
                "21", "6000000.5", "31", "-3",        "12", "500001.25", "22", "6000001.5", "32", "-2",
                "0",  "3DFACE",    "10", "499990",    "20", "6000000",   "30", "7",         "11", "499990",
                "21", "6000000",   "31", "7",         "12", "499990",    "22", "6000000",   "32", "7",
                "0",  "EOF"});
    const FaceList read = tidex::readFaces(list);
    ASSERT_EQ(read.counts.faces, 1u);
    ASSERT_EQ(read.counts.points, 1u);
    EXPECT_FALSE(read.bounds.empty);
    EXPECT_EQ(read.bounds.min, (std::array<double, 3>{499990, 6000000, -3}));
    EXPECT_EQ(read.bounds.max, (std::array<double, 3>{500001.25, 6000001.5, 7}));
    // A quarter unit at six million survives only if the corners are kept near the model.
    const Corners corners = cornersOf(read, read.faces[0]);
    EXPECT_DOUBLE_EQ(corners[0][0], 500000.25);
    EXPECT_DOUBLE_EQ(corners[2][1], 6000001.5);
}

TEST(FaceList, NoFacesNoBounds) {
    const FaceList read =
        tidex::readFaces(listOf({"0", "SECTION", "2", "ENTITIES", "0", "ENDSEC", "0", "EOF"}));
    EXPECT_TRUE(read.faces.empty());
    EXPECT_TRUE(read.bounds.empty);
}

// A large list is read in shares that begin at entity starts; the result is the one a single
// thread finds.
TEST(FaceList, SharesGiveWhatOneThreadGives) {
    DataList list;
    for (std::string_view line : {"0", "SECTION", "2", "ENTITIES"}) list.append(line);
    char text[32];
    for (int i = 0; i < 300000; ++i) {
        list.append("0");
        if (i % 97 == 0) {
            list.append("LINE");
            list.append("10");
            list.append("3");
            continue;
        }
        list.append(i % 5 == 0 ? "3dface" : "3DFACE");
        for (int k = 0; k < 4; ++k)
            for (int a = 0; a < 3; ++a) {
                list.append(std::to_string(10 * (a + 1) + k));
                // Every 50th face has all corners equal.
                const double v = i % 50 == 0 ? 1.0 : (i % 1000) + k * 0.5 + a * 0.25 * (k == 2);
                std::snprintf(text, sizeof text, "%.6f", v);
                list.append(text);
            }
    }
    list.append("0");
    list.append("3DFACE");
    list.append("0");
    list.append("ENDSEC");
    ASSERT_GT(list.bytes().size(), 32u << 20) << "too small to be shared among threads";
    const FaceList one = tidex::readFaces(list, 1);
    const FaceList many = tidex::readFaces(list, 4);
    EXPECT_EQ(one.counts.faces, many.counts.faces);
    EXPECT_EQ(one.counts.points, many.counts.points);
    EXPECT_EQ(one.counts.skipped, 0u);
    EXPECT_EQ(one.counts.faces + one.counts.points, 300000u - (300000u + 96) / 97);
    ASSERT_EQ(one.faces.size(), many.faces.size());
    for (std::size_t i = 0; i < one.faces.size(); ++i)
        ASSERT_EQ(one.faces[i].corner, many.faces[i].corner) << "face " << i;
    EXPECT_EQ(one.bounds.min, many.bounds.min);
    EXPECT_EQ(one.bounds.max, many.bounds.max);

    // A sample takes each entity's place in the whole list, whichever share it falls in: the
    // shares keep what one thread keeps.
    const std::size_t entities = one.counts.faces + one.counts.points;
    const std::size_t limit = entities / 29 + 1;
    auto sample = [&](unsigned threads, std::vector<tidex::Face>& faces) {
        tidex::FaceReader reader(list, threads, limit);
        faces.resize(reader.capacity());
        reader.read(faces.data());
        faces.resize(reader.written());
        EXPECT_EQ(reader.step(), 29u);
        EXPECT_EQ(reader.counts().faces, one.counts.faces);
        EXPECT_EQ(reader.counts().points, one.counts.points);
        EXPECT_EQ(reader.written() + reader.points().size(), (entities + 28) / 29);
        EXPECT_EQ(reader.bounds().max, one.bounds.max);
        return reader.points().size();
    };
    std::vector<tidex::Face> alone, shared;
    EXPECT_EQ(sample(1, alone), sample(4, shared));
    ASSERT_EQ(alone.size(), shared.size());
    for (std::size_t i = 0; i < alone.size(); ++i)
        ASSERT_EQ(alone[i].corner, shared[i].corner) << "face " << i;
    ASSERT_FALSE(alone.empty());
    EXPECT_EQ(alone[0].corner, one.faces[0].corner);
}

// A list of unit squares, the i-th at x = i; every pointEvery-th entity, from the second, is a
// face without an area instead. Closed by the empty face, as the cleaning closes a section.
DataList squares(std::size_t count, std::size_t pointEvery = 0) {
    DataList list;
    for (std::string_view line : {"0", "SECTION", "2", "ENTITIES"}) list.append(line);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string x = std::to_string(i), x1 = std::to_string(i + 1);
        const bool point = pointEvery > 0 && i % pointEvery == 1;
        const std::string right = point ? x : x1, top = point ? "0" : "1";
        const std::vector<std::string> lines = {"0", "3DFACE", "10",  x,    "20", "0",  "11", right, "21",
                                                "0", "12",     right, "22", top,  "13", x,    "23",  top};
        for (const std::string& line : lines) list.append(line);
    }
    for (std::string_view line : {"0", "3DFACE", "0", "ENDSEC", "0", "EOF"}) list.append(line);
    return list;
}

// The x of every face a reader wrote.
std::vector<double> leftSides(const tidex::FaceReader& reader, const std::vector<tidex::Face>& faces) {
    std::vector<double> x;
    for (std::size_t i = 0; i < reader.written(); ++i) x.push_back(faces[i].corner[0].x + reader.origin()[0]);
    return x;
}

struct SampleCase {
    const char* name;
    std::size_t squares, pointEvery, limit;
    std::size_t step;
    std::vector<double> faces;  // the x of each face kept
    std::size_t points;         // the points kept
};

// At most `limit` entities are kept, every step-th from the first; the closing empty face does
// not count, so that a round number of faces gives a round step. The counts and bounds stay the
// whole list's.
TEST(FaceList, LargeListsAreSampledEvenly) {
    const SampleCase cases[] = {
        {"at the limit, all kept", 6, 0, 6, 1, {0, 1, 2, 3, 4, 5}, 0},
        {"one over, every second", 7, 0, 6, 2, {0, 2, 4, 6}, 0},
        {"a tenth", 100, 0, 10, 10, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}, 0},
        {"an uneven step ends short of the last", 10, 0, 3, 4, {0, 4, 8}, 0},
        {"a limit of one keeps the first", 5, 0, 1, 5, {0}, 0},
        {"points are kept by the same step", 9, 3, 5, 2, {0, 2, 6, 8}, 1},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DataList list = squares(c.squares, c.pointEvery);
        tidex::FaceReader reader(list, 1, c.limit);
        EXPECT_EQ(reader.step(), c.step);
        EXPECT_LE(reader.capacity(), c.limit);
        std::vector<tidex::Face> faces(reader.capacity());
        reader.read(faces.data());
        EXPECT_EQ(leftSides(reader, faces), c.faces);
        EXPECT_EQ(reader.points().size(), c.points);
        EXPECT_EQ(reader.counts().faces + reader.counts().points, c.squares);
        EXPECT_EQ(reader.bounds().max[0], double(c.squares));
    }
}

// A second opinion on real drawings: the faces of the cleaned result as ezdxf reads the written
// file.
std::string ezdxfFaces(const std::string& path) {
    const std::string script =
        "import sys, ezdxf\n"
        "doc = ezdxf.readfile(sys.argv[1])\n"
        "faces = [f for f in doc.modelspace().query('3DFACE') if f.dxf.hasattr('vtx0')]\n"
        "pts = [v for f in faces for v in (f.dxf.vtx0, f.dxf.vtx1, f.dxf.vtx2, f.dxf.vtx3)]\n"
        "print(len(faces))\n"
        "for a in range(3): print('%.4f %.4f' % (min(p[a] for p in pts), max(p[a] for p in pts)))\n";
    const std::string command = "/usr/bin/python3 -c \"$TIDEX_EZDXF_SCRIPT\" '" + path + "' 2>&1";
    setenv("TIDEX_EZDXF_SCRIPT", script.c_str(), 1);
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

class RealDrawings : public ::testing::TestWithParam<const char*> {};

TEST_P(RealDrawings, AgreeWithEzdxf) {
    const std::string input = std::string(TIDEX_SHARED_DXF) + "/" + GetParam();
    if (!std::filesystem::exists(input)) GTEST_SKIP() << "no shared drawings beside the checkout";
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3 for ezdxf";
    tidex::test::TempDir dir;
    const std::string output = dir.file("out.dxf");
    DataList list;
    const tidex::CleanResult result =
        tidex::runPass({.stripHeader = true, .removeLines = true, .linesToRemove = "2", .addExtraFace = true},
                       input, output, &list);
    ASSERT_TRUE(result.status.ok()) << result.status.toString();
    const FaceList read = tidex::readFaces(list);
    std::ostringstream mine;
    mine << read.counts.faces + read.counts.points << "\n";
    for (int a = 0; a < 3; ++a) {
        char line[64];
        std::snprintf(line, sizeof line, "%.4f %.4f\n", read.bounds.min[a], read.bounds.max[a]);
        mine << line;
    }
    const std::string theirs = ezdxfFaces(output);
    if (theirs.find("No module named") != std::string::npos) GTEST_SKIP() << "ezdxf is not installed";
    EXPECT_EQ(mine.str(), theirs);
    EXPECT_EQ(read.counts.skipped, 0u);
}

INSTANTIATE_TEST_SUITE_P(Shared, RealDrawings, ::testing::Values("PinkEggFromLW.dxf", "rifle.dxf"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace

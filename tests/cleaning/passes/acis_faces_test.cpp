// SPDX-License-Identifier: MIT
// Super Clean of drawings holding solid bodies, through runPass: the faces of ezdxf's bodies in
// both of their forms (text in the entity, binary in ACDSDATA), placed through INSERTs, and what
// is left out of curved and broken bodies, said in one line.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cleaning/clean_pass.h"
#include "cleaning/passes/acis_body.h"
#include "tests/support/ezdxf_support.h"
#include "tests/support/test_files.h"

namespace tidex {
namespace {

using test::readFile;

using test::haveEzdxf;

// The drawings ezdxf writes, made once for all the tests.
const std::string& drawingsFolder() {
    static const std::string path = test::folderMadeBy(
        {std::string(TIDEX_TEST_SUPPORT) + "/acis_bodies.py", std::string(TIDEX_TEST_SUPPORT) + "/acis_drawings.py"});
    return path;
}
std::string drawingFile(const std::string& name) {
    return drawingsFolder() + "/" + name;
}

using Face = std::array<Vec3, 4>;

// The faces Super Clean writes of a drawing, and the hints it gives.
struct Cleaned {
    std::vector<Face> faces;
    std::vector<std::string> notes;
};
Cleaned superClean(const std::string& input, LayerPatterns layers = {}) {
    test::TempDir dir;
    CleanOptions o;
    o.layers = std::move(layers);
    o.superClean = true;
    o.addExtraFace = false;
    const CleanResult r = runPass(o, input, dir.file("out.dxf"));
    EXPECT_TRUE(r.status.ok()) << r.status.message();
    Cleaned c;
    c.notes = noteLines(r.notes, "in.dxf", "--super-clean");
    std::istringstream in(readFile(dir.file("out.dxf")));
    std::string code, value;
    while (std::getline(in, code) && std::getline(in, value)) {
        if (!value.empty() && value.back() == '\r') value.pop_back();
        if (value == "3DFACE") c.faces.emplace_back();
        const int n = std::atoi(code.c_str());
        if (n >= 10 && n <= 33 && n % 10 <= 3 && !c.faces.empty()) {
            Vec3& v = c.faces.back()[static_cast<std::size_t>(n % 10)];
            (n < 20 ? v.x : n < 30 ? v.y : v.z) = std::stod(value);
        }
    }
    EXPECT_EQ(static_cast<std::uint64_t>(c.faces.size()), r.faces);
    return c;
}

// The reader's own pieces of a body, as faces are written: a triangle repeats its third corner.
std::vector<Face> pieces(const AcisBody& body) {
    std::vector<Face> out;
    for (const AcisFace& f : body.faces)
        for (const AcisPiece& p : f.pieces)
            out.push_back({p.corners[0], p.corners[1], p.corners[2], p.corners[p.count == 4 ? 3 : 2]});
    return out;
}
AcisBody readSab(const std::string& path) {
    AcisBodyReader reader;
    return reader.readBinary(readFile(path));
}

double length(Vec3 v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
double area(const Face& f) {
    return 0.5 * length(cross(f[2] - f[0], f[1] - f[0])) + 0.5 * length(cross(f[3] - f[0], f[2] - f[0]));
}
bool near(Vec3 a, Vec3 b) {
    return length(a - b) <= 1e-9 * (1 + length(a) + length(b));
}

// What ezdxf says of a body: the corners of its own mesh and the areas of its faces.
struct Expected {
    std::vector<Vec3> corners;
    double area = 0;
};
Expected readExpected(const std::string& path) {
    Expected e;
    std::ifstream in(path);
    std::string word;
    while (in >> word) {
        Vec3 v;
        std::size_t n;
        if (word == "corner") {
            in >> v.x >> v.y >> v.z;
            e.corners.push_back(v);
        } else if (word == "face") {
            in >> v.x >> v.y >> v.z >> n;
            e.area += length(v);
        }
    }
    return e;
}

// Every corner is one of ezdxf's and every corner of ezdxf's is met.
void expectCornersOf(const std::vector<Face>& faces, const std::vector<Vec3>& corners) {
    ASSERT_FALSE(corners.empty());
    std::vector<bool> met(corners.size());
    for (const Face& f : faces)
        for (const Vec3& c : f) {
            bool found = false;
            for (std::size_t i = 0; i < corners.size(); ++i)
                if (near(c, corners[i])) found = met[i] = true;
            EXPECT_TRUE(found) << c.x << " " << c.y << " " << c.z;
        }
    for (std::size_t i = 0; i < corners.size(); ++i) EXPECT_TRUE(met[i]) << i;
}

class AcisFaces : public testing::TestWithParam<std::tuple<const char*, bool>> {
  protected:
    void SetUp() override {
        if (!haveEzdxf()) GTEST_SKIP() << "ezdxf is not installed for " TIDEX_PYTHON;
    }
};

TEST_P(AcisFaces, AreThePiecesOfTheBodyAndCoverEzdxfsFaces) {
    const auto [name, binary] = GetParam();
    const Cleaned c = superClean(drawingFile(std::string(name) + (binary ? ".r2018.dxf" : ".r2000.dxf")));
    EXPECT_TRUE(c.notes.empty());
    // Written as the reader cut them, corner for corner (the text form gives the same body).
    const std::vector<Face> expected = pieces(readSab(drawingFile(std::string(name) + ".sab")));
    ASSERT_EQ(c.faces.size(), expected.size());
    for (std::size_t f = 0; f < expected.size(); ++f)
        for (std::size_t k = 0; k < 4; ++k) EXPECT_TRUE(near(c.faces[f][k], expected[f][k])) << f << " " << k;
    // And they cover what ezdxf reads: its corners, and its faces' area once.
    const Expected e = readExpected(drawingFile(std::string(name) + ".expect"));
    expectCornersOf(c.faces, e.corners);
    double sum = 0;
    for (const Face& f : c.faces) sum += area(f);
    EXPECT_NEAR(sum, e.area, 1e-9 * e.area);
}

INSTANTIATE_TEST_SUITE_P(EzdxfBodies, AcisFaces,
                         testing::Combine(testing::Values("box", "wedge", "l_extrusion", "plate_with_hole"),
                                          testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_r2018" : "_r2000");
                         });

class AcisDrawings : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (!haveEzdxf()) GTEST_SKIP() << "ezdxf is not installed for " TIDEX_PYTHON;
    }
    std::string file(const char* name, const char* ending = ".dxf") const {
        return drawingFile(std::string(name) + (GetParam() ? ".r2018" : ".r2000") + ending);
    }
};

// In R2018 the block's body comes after the INSERT that places it: the placing waits for it.
TEST_P(AcisDrawings, ABodyInABlockIsPlacedTurnedAndScaled) {
    const Cleaned c = superClean(file("inserted"));
    EXPECT_TRUE(c.notes.empty());
    EXPECT_EQ(c.faces.size(), pieces(readSab(drawingFile("box.sab"))).size());
    expectCornersOf(c.faces, readExpected(file("inserted", ".expect")).corners);
}

// A block's curved face is said once however often the block is placed, and not for a block
// nothing places; the other faces of the bodies are written.
TEST_P(AcisDrawings, CurvedFacesAreLeftOutAndCounted) {
    const Cleaned c = superClean(file("curved"));
    const AcisBody box = readSab(drawingFile("box.sab"));
    ASSERT_EQ(box.faces.size(), 6u);
    ASSERT_EQ(box.faces[0].pieces.size(), 1u);  // the face that becomes a cone's
    // Model space's body, the block's twice, each without the cone's face; then the plain box.
    const std::size_t n = pieces(box).size();
    EXPECT_EQ(c.faces.size(), 3 * (n - 1) + n);
    EXPECT_EQ(c.notes, std::vector<std::string>{"in.dxf: left out 2 curved faces of 2 3DSOLID"});
}

// A body goes with its entity's layer, also where its data comes later in the drawing, and a
// block's body on layer 0 with the INSERT's.
TEST_P(AcisDrawings, BodiesGoWithTheirLayers) {
    const std::size_t n = pieces(readSab(drawingFile("box.sab"))).size();
    EXPECT_EQ(superClean(file("layered")).faces.size(), 2 * n);
    EXPECT_EQ(superClean(file("layered"), {.include = {"WALL"}}).faces.size(), 2 * n);
    EXPECT_EQ(superClean(file("layered"), {.include = {"0"}}).faces.size(), 0u);
    EXPECT_EQ(superClean(file("layered"), {.exclude = {"wall"}}).faces.size(), 0u);
}

TEST_P(AcisDrawings, BodiesThatCannotBeReadAreLeftOutAndNamed) {
    const Cleaned c = superClean(file("bad"));
    EXPECT_EQ(c.faces.size(), pieces(readSab(drawingFile("box.sab"))).size());
    EXPECT_EQ(c.notes, std::vector<std::string>{
                           GetParam() ? "in.dxf: left out 3 3DSOLID whose ACIS data cannot be read "
                                        "(unknown ACIS version 99999), 1 3DSOLID whose ACIS data is "
                                        "missing from ACDSDATA"
                                      : "in.dxf: left out 3 3DSOLID whose ACIS data cannot be read "
                                        "(unknown ACIS version 400)"});
}

INSTANTIATE_TEST_SUITE_P(Forms, AcisDrawings, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "r2018" : "r2000"); });

// The parts of the line, each kind of body on its own and in the plural where it counts more.
TEST(AcisNotes, FormOneLineOfAllThatWasLeftOut) {
    CleanResult::Notes notes;
    notes.bodies.push_back({"3DSOLID", 12, 3, 2, "record 5, a loop, is not closed", 0});
    notes.bodies.push_back({"REGION", 1, 1, 0, "", 0});
    notes.bodies.push_back({"PLANESURFACE", 0, 0, 1, "ACIS data cut short", 1});
    EXPECT_EQ(noteLines(notes, "house.dxf", "--super-clean"),
              std::vector<std::string>{
                  "house.dxf: left out 12 curved faces of 3 3DSOLID, 1 curved face of 1 REGION, "
                  "2 3DSOLID whose ACIS data cannot be read (record 5, a loop, is not closed), "
                  "1 PLANESURFACE whose ACIS data cannot be read (ACIS data cut short), "
                  "1 PLANESURFACE whose ACIS data is missing from ACDSDATA"});
    EXPECT_TRUE(noteLines(CleanResult::Notes{}, "house.dxf", "--super-clean").empty());
}

}  // namespace
}  // namespace tidex

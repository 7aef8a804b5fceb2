// SPDX-License-Identifier: MIT
#include "cleaning/passes/acis_body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ezdxf_support.h"
#include "tests/support/test_files.h"

namespace tidex {
namespace {

using test::readFile;

using test::haveEzdxf;

// The bodies ezdxf writes, made once for all the tests in a folder of their own.
const std::string& bodiesFolder() {
    static const std::string path = test::folderMadeBy({TIDEX_ACIS_BODIES});
    return path;
}

std::string bodyFile(const std::string& name) {
    return bodiesFolder() + "/" + name;
}

// The group values of a .groups file; the strings stay alive beside the views.
struct Groups {
    std::vector<std::string> values;
    std::vector<AcisTextGroup> groups;
};
Groups readGroups(const std::string& path) {
    Groups g;
    std::ifstream in(path);
    std::string code, value;
    std::vector<int> codes;
    while (std::getline(in, code) && std::getline(in, value)) {
        codes.push_back(std::stoi(code));
        g.values.push_back(value);
    }
    for (std::size_t i = 0; i < codes.size(); ++i) g.groups.push_back({codes[i], g.values[i]});
    return g;
}

struct Expected {
    std::size_t faces = 0;
    std::size_t curved = 0;
    std::vector<Vec3> areas;
    std::vector<std::size_t> corners;
    std::vector<Vec3> meshCorners;
};
Expected readExpected(const std::string& path) {
    Expected e;
    std::ifstream in(path);
    std::string word;
    while (in >> word) {
        Vec3 v;
        if (word == "faces") {
            in >> e.faces;
        } else if (word == "curved") {
            in >> e.curved;
        } else if (word == "face") {
            std::size_t n = 0;
            in >> v.x >> v.y >> v.z >> n;
            e.areas.push_back(v);
            e.corners.push_back(n);
        } else if (word == "corner") {
            in >> v.x >> v.y >> v.z;
            e.meshCorners.push_back(v);
        }
    }
    return e;
}

double length(Vec3 v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
double dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Area times the normal of the turn, counterclockwise seen from where it points.
Vec3 areaVector(const Vec3* corners, std::size_t n) {
    Vec3 sum;
    for (std::size_t i = 0; i < n; ++i) sum = sum + 0.5 * cross(corners[i], corners[(i + 1) % n]);
    return sum;
}
bool near(Vec3 a, Vec3 b, double tolerance = 1e-9) {
    return length(a - b) <= tolerance * (1 + length(a) + length(b));
}

enum class Form { Groups, Plain, Binary };
struct BodyCase {
    const char* name;
    Form form;
};
std::string caseName(const testing::TestParamInfo<BodyCase>& info) {
    static const char* forms[] = {"groups", "plain", "binary"};
    return std::string(info.param.name) + "_" + forms[static_cast<int>(info.param.form)];
}

AcisBody readBody(AcisBodyReader& reader, const BodyCase& c) {
    switch (c.form) {
        case Form::Groups: {
            const Groups g = readGroups(bodyFile(std::string(c.name) + ".groups"));
            return reader.readText(g.groups);
        }
        case Form::Plain:
            return reader.readPlainText(readFile(bodyFile(std::string(c.name) + ".sat")));
        case Form::Binary:
            return reader.readBinary(readFile(bodyFile(std::string(c.name) + ".sab")));
    }
    return {};
}

class EzdxfBodies : public testing::TestWithParam<BodyCase> {
  protected:
    void SetUp() override {
        if (!haveEzdxf()) GTEST_SKIP() << "ezdxf is not installed for " TIDEX_PYTHON;
    }
};

// Each flat face has the area, the outward side and the corners ezdxf finds; its pieces cover it
// once, each turned outward; the corners are those of ezdxf's own mesh of the body.
TEST_P(EzdxfBodies, GiveTheFacesEzdxfReads) {
    AcisBodyReader reader;
    const AcisBody body = readBody(reader, GetParam());
    ASSERT_TRUE(body.ok()) << body.failure;
    const Expected e = readExpected(bodyFile(std::string(GetParam().name) + ".expect"));
    ASSERT_EQ(body.faces.size(), e.faces);
    EXPECT_EQ(body.curvedFacesLeftOut, e.curved);
    std::vector<Vec3> corners;
    for (std::size_t f = 0; f < body.faces.size(); ++f) {
        SCOPED_TRACE("face " + std::to_string(f));
        const AcisFace& face = body.faces[f];
        Vec3 loopsArea;
        std::size_t cornerCount = 0;
        for (const auto& loop : face.loops) {
            loopsArea = loopsArea + areaVector(loop.data(), loop.size());
            cornerCount += loop.size();
            corners.insert(corners.end(), loop.begin(), loop.end());
        }
        EXPECT_TRUE(near(loopsArea, e.areas[f]));
        EXPECT_EQ(cornerCount, e.corners[f]);
        // The outer loop first: it alone turns the way of the whole face.
        EXPECT_GT(dot(areaVector(face.loops[0].data(), face.loops[0].size()), e.areas[f]), 0);
        for (std::size_t l = 1; l < face.loops.size(); ++l)
            EXPECT_LT(dot(areaVector(face.loops[l].data(), face.loops[l].size()), e.areas[f]), 0);
        Vec3 piecesArea;
        for (const AcisPiece& piece : face.pieces) {
            ASSERT_TRUE(piece.count == 3 || piece.count == 4);
            const Vec3 a = areaVector(piece.corners.data(), static_cast<std::size_t>(piece.count));
            EXPECT_GT(dot(a, e.areas[f]), 0) << "a piece turned inward";
            piecesArea = piecesArea + a;
        }
        EXPECT_TRUE(near(piecesArea, e.areas[f]))
            << piecesArea.x << " " << piecesArea.y << " " << piecesArea.z << " for " << e.areas[f].x << " "
            << e.areas[f].y << " " << e.areas[f].z;
    }
    for (const Vec3& c : corners) {
        bool found = false;
        for (const Vec3& m : e.meshCorners) found = found || near(c, m);
        EXPECT_TRUE(found) << c.x << " " << c.y << " " << c.z << " is no corner of ezdxf's mesh";
    }
    for (const Vec3& m : e.meshCorners) {
        bool found = false;
        for (const Vec3& c : corners) found = found || near(c, m);
        EXPECT_TRUE(found) << m.x << " " << m.y << " " << m.z << " of ezdxf's mesh is missing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    AcisBody, EzdxfBodies,
    testing::Values(BodyCase{"box", Form::Groups}, BodyCase{"box", Form::Plain},
                    BodyCase{"box", Form::Binary}, BodyCase{"wedge", Form::Groups},
                    BodyCase{"wedge", Form::Binary}, BodyCase{"l_extrusion", Form::Groups},
                    BodyCase{"l_extrusion", Form::Binary}, BodyCase{"plate_with_hole", Form::Groups},
                    BodyCase{"plate_with_hole", Form::Plain}, BodyCase{"plate_with_hole", Form::Binary}),
    caseName);

// A face with four corners that do not bound a convex shape is cut into triangles, not kept.
TEST(AcisBody, CutsTheLShapedEndsIntoTriangles) {
    if (!haveEzdxf()) GTEST_SKIP() << "ezdxf is not installed for " TIDEX_PYTHON;
    AcisBodyReader reader;
    const AcisBody body = reader.readBinary(readFile(bodyFile("l_extrusion.sab")));
    ASSERT_TRUE(body.ok()) << body.failure;
    std::size_t sixCornered = 0;
    for (const AcisFace& face : body.faces) {
        if (face.loops[0].size() != 6) continue;
        ++sixCornered;
        ASSERT_EQ(face.pieces.size(), 4u);
        for (const AcisPiece& piece : face.pieces) EXPECT_EQ(piece.count, 3);
    }
    EXPECT_EQ(sixCornered, 2u);
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << from;
    } else {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Edits of the box ezdxf wrote, in its plain text (records numbered from 0: body, transform,
// lump, shell, the first face at 4, its loop at 5 and its plane at 6) and in its binary form.
struct Edit {
    const char* what;
    bool binary;
    std::string from;
    std::string to;
    std::size_t faces;
    std::size_t curved;
    const char* failure;
    std::string from2 = {};
    std::string to2 = {};
};
void PrintTo(const Edit& e, std::ostream* os) {
    *os << e.what;
}
void PrintTo(const BodyCase& c, std::ostream* os) {
    *os << c.name;
}

class BoxEdits : public testing::TestWithParam<Edit> {
  protected:
    void SetUp() override {
        if (!haveEzdxf()) GTEST_SKIP() << "ezdxf is not installed for " TIDEX_PYTHON;
    }
};

TEST_P(BoxEdits, AreReadOrRefused) {
    const Edit& e = GetParam();
    AcisBodyReader reader;
    const std::string data = readFile(bodyFile(e.binary ? "box.sab" : "box.sat"));
    std::string edited = replaced(data, e.from, e.to);
    if (!e.from2.empty()) edited = replaced(edited, e.from2, e.to2);
    const AcisBody body = e.binary ? reader.readBinary(edited) : reader.readPlainText(edited);
    EXPECT_EQ(body.failure, e.failure);
    EXPECT_EQ(body.faces.size(), e.faces);
    EXPECT_EQ(body.curvedFacesLeftOut, e.curved);
}

const std::string kSab(const char* bytes, std::size_t n) {
    return std::string(bytes, n);
}

INSTANTIATE_TEST_SUITE_P(
    AcisBody, BoxEdits,
    testing::Values(
        Edit{"a cone for a plane", false, "plane-surface", "cone-surface", 5, 1, ""},
        Edit{"a cone for a plane, binary", true, kSab("\x0e\x05plane\x0d\x07surface", 16),
             kSab("\x0e\x04"
                  "cone\x0d\x07surface",
                  15),
             5, 1, ""},
        Edit{"an ellipse edge, which two faces share", false, "straight-curve", "ellipse-curve", 4, 2, ""},
        Edit{"a face turned over on its plane turned over", false, "face $-1 -1 $-1 $7 $5 $3 $-1 $6 forward",
             "face $-1 -1 $-1 $7 $5 $3 $-1 $6 reversed", 6, 0, "", "-1.5 0 0 -1 1 0 0", "-1.5 0 0 1 1 0 0"},
        Edit{"an older version", false, "700 0 1 0", "400 0 1 0", 0, 0, "unknown ACIS version 400"},
        Edit{"an unknown binary version", true, kSab("\x28\x55\x00\x00", 4), kSab("\x9f\x86\x01\x00", 4), 0,
             0, "unknown ACIS version 99999"},
        Edit{"a pointer past the end", false, "body $-1 -1 $-1 $2 ", "body $-1 -1 $-1 $999 ", 0, 0,
             "record 0 points past the end"},
        Edit{"a pointer to the wrong kind", false, "body $-1 -1 $-1 $2 ", "body $-1 -1 $-1 $4 ", 0, 0,
             "record 0 points to record 4, a face, where a lump belongs"},
        Edit{"a lump that follows itself", false, "lump $-1 -1 $-1 $-1 ", "lump $-1 -1 $-1 $2 ", 0, 0,
             "ACIS records form a cycle at record 2"},
        Edit{"a chain of faces back to its first", false, "face $-1 -1 $-1 $-1 ", "face $-1 -1 $-1 $4 ", 0, 0,
             "ACIS records form a cycle at record 4"},
        Edit{"a loop that runs into another", false, "coedge $-1 -1 $-1 $14 $13 $15",
             "coedge $-1 -1 $-1 $15 $13 $15", 0, 0, "ACIS records form a cycle at record 15"},
        Edit{"a loop left open", false, "coedge $-1 -1 $-1 $14 $13 ", "coedge $-1 -1 $-1 $-1 $13 ", 0, 0,
             "record 5, a loop, is not closed"},
        Edit{"no end mark", false, "End-of-ACIS-data", "", 0, 0, "ACIS data cut short"},
        Edit{"a binary form of longer numbers", true, "ACIS BinaryFile", "ASM BinaryFile8", 0, 0,
             "unsupported ACIS binary form ASM BinaryFile8"}),
    [](const testing::TestParamInfo<Edit>& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// However the data is cut short, it is refused as cut short.
TEST(AcisBody, RefusesDataCutShortAnywhere) {
    if (!haveEzdxf()) GTEST_SKIP() << "ezdxf is not installed for " TIDEX_PYTHON;
    AcisBodyReader reader;
    const std::string sab = readFile(bodyFile("box.sab"));
    for (std::size_t n = 1; n < sab.size(); ++n)
        ASSERT_EQ(reader.readBinary(std::string_view(sab).substr(0, n)).failure, "ACIS data cut short") << n;
    const std::string sat = readFile(bodyFile("box.sat"));
    const std::size_t end = sat.find("End-of-ACIS-data") + std::string_view("End-of-ACIS-data").size();
    for (std::size_t n = 0; n < end; ++n) {
        const AcisBody body = reader.readPlainText(std::string_view(sat).substr(0, n));
        ASSERT_FALSE(body.ok()) << n;
        ASSERT_EQ(body.failure, "ACIS data cut short") << n;
    }
    EXPECT_TRUE(reader.readPlainText(std::string_view(sat).substr(0, end)).ok());
}

// The drawing's substitution, and its caret escapes, on a hand-made body: a triangle whose
// text, substituted, holds a caret and a control character written as carets.
TEST(AcisBody, DecodesTheDrawingsSubstitution) {
    const std::vector<std::string> plain = {
        "700 0 1 0 ",
        "@1 A @12 ACIS 32.0 NT @24 Sat Jan  1 10:00:00 2022 ",
        "1 9.9999999999999995e-007 1e-010 ",
        "body $-1 -1 $-1 $1 $-1 $-1 #",
        "lump $-1 -1 $-1 $-1 $2 $0 #",
        "shell $-1 -1 $-1 $-1 $-1 $3 $-1 $1 #",
        "face $-1 -1 $-1 $-1 $4 $2 $-1 $5 forward single #",
        "loop $-1 -1 $-1 $-1 $6 $3 #",
        "plane-surface $-1 -1 $-1 0 0 0 0 0 1 1 0 0 forward_v I I I I #",
        "coedge $-1 -1 $-1 $7 $8 $-1 $9 forward $4 $-1 #",
        "coedge $-1 -1 $-1 $8 $6 $-1 $10 forward $4 $-1 #",
        "coedge $-1 -1 $-1 $6 $7 $-1 $11 forward $4 $-1 #",
        "edge $-1 -1 $-1 $12 0 $13 1 $6 $15 forward @7 unknown #",
        "edge $-1 -1 $-1 $13 0 $14 1 $7 $15 forward @7 unknown #",
        "edge $-1 -1 $-1 $14 0 $12 1 $8 $15 forward @7 unknown #",
        "vertex $-1 -1 $-1 $9 $16 #",
        "vertex $-1 -1 $-1 $10 $17 #",
        "vertex $-1 -1 $-1 $11 $18 #",
        "straight-curve $-1 -1 $-1 0 0 0 1 0 0 I I #",
        "point $-1 -1 $-1 0 0 0 #",
        "point $-1 -1 $-1 2 0 0 #",
        "point $-1 -1 $-1 0 2 0 #",
        "End-of-ACIS-data ",
    };
    // Substitutes as the drawing does: 'A' becomes a caret (written "^ "), '^' the control
    // character 1 (written "^A"); a long line goes on in a group 3 value.
    std::vector<std::string> values;
    std::vector<AcisTextGroup> groups;
    values.reserve(plain.size() * 2);
    for (const std::string& line : plain) {
        std::string encoded;
        for (unsigned char c : line) {
            if (c == ' ')
                encoded += ' ';
            else if (c == 'A')
                encoded += "^ ";
            else if (c >= 0x40 && c <= 0x5F)
                encoded += static_cast<char>(159 - c);
            else
                encoded += static_cast<char>(c ^ 0x5F);
        }
        values.push_back(encoded.substr(0, 20));
        if (encoded.size() > 20) values.push_back(encoded.substr(20));
    }
    values.push_back(std::string("^A"));  // a '^' after the end mark, as the control character's carets
    std::size_t v = 0;
    for (const std::string& line : plain) {
        groups.push_back({1, values[v++]});
        if (line.size() > 20 && values[v - 1].size() == 20) groups.push_back({3, values[v++]});
    }
    AcisBodyReader reader;
    const AcisBody body = reader.readText(groups);
    ASSERT_TRUE(body.ok()) << body.failure;
    ASSERT_EQ(body.faces.size(), 1u);
    ASSERT_EQ(body.faces[0].pieces.size(), 1u);
    EXPECT_EQ(body.faces[0].pieces[0].count, 3);
    EXPECT_TRUE(near(areaVector(body.faces[0].pieces[0].corners.data(), 3), {0, 0, 2}));
    // The same text given plain, as some writers leave it, reads alike.
    std::vector<AcisTextGroup> plainGroups;
    for (const std::string& line : plain) plainGroups.push_back({1, line});
    EXPECT_EQ(reader.readText(plainGroups).faces.size(), 1u);
}

}  // namespace
}  // namespace tidex

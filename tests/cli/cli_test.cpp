// tidex-clean end to end: the real program on real files.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "tests/support/worked_example.h"

namespace {

namespace fs = std::filesystem;
using tidex::test::readFile;
using tidex::test::TempDir;
using tidex::test::writeFile;

struct Result {
    int exitCode;
    std::string out, err;
};

std::string quote(const std::string& s) {
    std::string q(1, '\'');
    for (char c : s) {
        if (c == '\'')
            q.append("'\\''");
        else
            q.push_back(c);
    }
    q.push_back('\'');
    return q;
}

Result run(const std::vector<std::string>& args) {
    TempDir io;
    std::string command = quote(TIDEX_CLEAN);
    for (const auto& a : args) command.append(" ").append(quote(a));
    command.append(" >").append(quote(io.file("out"))).append(" 2>").append(quote(io.file("err")));
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(io.file("out")), readFile(io.file("err"))};
}

const std::string kDrawing = tidex::test::workedExampleText();

TEST(CommandLine, CleansOneDrawingWithTheOptionsGiven) {
    TempDir dir;
    writeFile(dir.file("wall.dxf"), kDrawing);
    Result r = run(
        {"--strip-header", "--remove-lines", "2", "--extra-face", dir.file("wall.dxf"), dir.file("out.dxf")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1 faces\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(dir.file("out.dxf")),
              "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\n3DFACE\r\n10\r\n0.0\r\n20\r\n0.0\r\n30\r\n0."
              "0\r\n0\r\n3DFACE\r\n"
              "0\r\nENDSEC\r\n0\r\nEOF\r\nEOF\r\n");

    // Without flags every option is off: the section is copied whole, no face added.
    r = run({dir.file("wall.dxf"), dir.file("plain.dxf")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(readFile(dir.file("plain.dxf")).find("3DFACE\r\n8\r\nLAYER1\r\n10\r\n"), std::string::npos);
    EXPECT_EQ(readFile(dir.file("plain.dxf")).find("3DFACE\r\n0\r\nENDSEC"), std::string::npos);
}

TEST(CommandLine, AFailedCleaningExitsOneWithItsMessageAndKeepsTheOutput) {
    TempDir dir;
    writeFile(dir.file("cut.dxf"), "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\n3DFACE\r\n");
    writeFile(dir.file("out.dxf"), "keep me");
    Result r = run({dir.file("cut.dxf"), dir.file("out.dxf")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "tidex-clean: " + dir.file("cut.dxf") +
                  ":6: input ended inside the ENTITIES section that starts at line 4, before its ENDSEC\n");
    EXPECT_EQ(readFile(dir.file("out.dxf")), "keep me");
}

// "# lines" is read as the window reads it: only where a 3DFACE needs it.
TEST(CommandLine, LinesTextIsReadAtTheFirstFace) {
    TempDir dir;
    writeFile(dir.file("wall.dxf"), kDrawing);
    writeFile(dir.file("none.dxf"), "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nENDSEC\r\n");
    for (const char* text : {"abc", "40000"}) {
        Result r = run({"--remove-lines", text, dir.file("wall.dxf"), dir.file("out.dxf")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "tidex-clean: " + dir.file("wall.dxf") + ":16: \"# lines\" value \"" + text +
                             "\" is not a whole number from -32768 to 32767 (3DFACE at line 16)\n");
        EXPECT_FALSE(fs::exists(dir.file("out.dxf")));
        r = run({"--remove-lines=" + std::string(text), dir.file("none.dxf"), dir.file("out.dxf")});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "0 faces\n");
        fs::remove(dir.file("out.dxf"));
    }
}

TEST(CommandLine, UsageErrorsExitTwoAndShowTheUsage) {
    TempDir dir;
    writeFile(dir.file("in.dxf"), kDrawing);
    struct Case {
        std::vector<std::string> args;
        std::string first;
    } cases[] = {
        {{}, "tidex-clean: give one INPUT and one OUTPUT, or --out-dir DIR and the inputs"},
        {{dir.file("in.dxf")}, "tidex-clean: give one INPUT and one OUTPUT, or --out-dir DIR and the inputs"},
        {{"--strip", dir.file("in.dxf"), dir.file("o.dxf")}, "tidex-clean: unknown option --strip"},
        {{"--remove-lines"}, "tidex-clean: --remove-lines needs a number of lines"},
        {{"--out-dir", dir.path().string()}, "tidex-clean: --out-dir needs at least one INPUT"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.first;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first);
        EXPECT_NE(r.err.find("Usage: tidex-clean"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir.file("o.dxf")));

    Result help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: tidex-clean", 0), 0u);
    Result version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "tidex-clean 1.1\n");
}

TEST(CommandLine, OutDirCleansEveryInputAndGoesOnPastAFailure) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    writeFile(dir.file("a.dxf"), kDrawing);
    writeFile(dir.file("b.dxf"), kDrawing);
    Result r = run({"--remove-lines=2", "--out-dir", dir.file("out"), dir.file("a.dxf"),
                    dir.file("missing.dxf"), dir.file("b.dxf")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, dir.file("a.dxf") + ": 1 faces\n" + dir.file("b.dxf") + ": 1 faces\n");
    EXPECT_EQ(r.err,
              "tidex-clean: " + dir.file("missing.dxf") + ": cannot be opened: No such file or directory\n");
    EXPECT_EQ(readFile(dir.file("out/a.dxf")), readFile(dir.file("out/b.dxf")));
    EXPECT_FALSE(fs::exists(dir.file("out/missing.dxf")));

    r = run({"--out-dir=" + dir.file("out"), dir.file("a.dxf")});
    EXPECT_EQ(r.exitCode, 0);
}

// The real drawings beside the checkout, from several exporters.
struct RealDrawing {
    const char* file;
    const char* faces;
    bool importerComparable;  // the mesh importer reads this drawing's faces from the ENTITIES section
};

// Test names already say which case ran; print just that.
void PrintTo(const RealDrawing& c, std::ostream* os) {
    *os << c.file;
}

class RealDrawings : public ::testing::TestWithParam<RealDrawing> {};

std::string importerCounts(const std::string& path) {
    TempDir io;
    std::string command = "assimp info " + quote(path) +
                          " 2>/dev/null | grep -E '^(Meshes|Vertices|Faces):' >" + quote(io.file("counts"));
    if (std::system(command.c_str()) != 0) return "";
    return readFile(io.file("counts"));
}

TEST_P(RealDrawings, CleanWithEveryOption) {
    std::string input = std::string(TIDEX_SHARED_DXF) + "/" + GetParam().file;
    if (!fs::exists(input)) GTEST_SKIP() << "no shared drawings beside the checkout";
    TempDir dir;
    Result r = run({"--strip-header", "--remove-lines", "2", "--extra-face", input, dir.file("out.dxf")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(GetParam().faces) + " faces\n");
    std::string out = readFile(dir.file("out.dxf"));
    EXPECT_EQ(out.rfind("0\r\nSECTION\r\n2\r\n", 0), 0u);
    ASSERT_GE(out.size(), 13u);
    EXPECT_EQ(out.substr(out.size() - 13), "0\r\nEOF\r\nEOF\r\n");

    if (GetParam().importerComparable && std::system("command -v assimp >/dev/null 2>&1") == 0) {
        std::string before = importerCounts(input);
        ASSERT_NE(before, "");
        EXPECT_EQ(importerCounts(dir.file("out.dxf")), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shared, RealDrawings,
    ::testing::Values(RealDrawing{"PinkEggFromLW.dxf", "288", true}, RealDrawing{"rifle.dxf", "572", true},
                      RealDrawing{"lineTest.dxf", "2", true}, RealDrawing{"issue_2229.dxf", "0", true},
                      RealDrawing{"wuson.dxf", "0", false}, RealDrawing{"points.dxf", "0", false}),
    [](const auto& info) {
        std::string n = info.param.file;
        n = n.substr(0, n.find('.'));
        std::erase_if(n, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        return n;
    });

}  // namespace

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

// Runs the program with its standard output in a file, or in `stdoutTo` when that is given.
Result run(const std::vector<std::string>& args, const std::string& stdoutTo = "") {
    TempDir io;
    std::string command = quote(TIDEX_CLEAN);
    for (const auto& a : args) command.append(" ").append(quote(a));
    command.append(" </dev/null >").append(quote(stdoutTo.empty() ? io.file("out") : stdoutTo));
    command.append(" 2>").append(quote(io.file("err")));
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(io.file("out")), readFile(io.file("err"))};
}

// Replaces every "IN", "OUT" and "DIR" argument, or a prefix "DIR" after "=" or "-o", by a path.
std::vector<std::string> expand(std::vector<std::string> args, const TempDir& dir) {
    for (std::string& a : args) {
        if (a == "IN") a = dir.file("in.dxf");
        if (a == "OUT") a = dir.file("out.dxf");
        for (const char* head : {"DIR", "-oDIR", "--out-dir=DIR"})
            if (a == head) a = std::string(head).substr(0, a.size() - 3) + dir.file("out");
    }
    return args;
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

// Every spelling of the options cleans as the long form beside it does.
struct Form {
    std::vector<std::string> args, longForm;
};

void PrintTo(const Form& form, std::ostream* os) {
    for (const std::string& a : form.args) *os << a << ' ';
}

class OptionForms : public ::testing::TestWithParam<Form> {};

TEST_P(OptionForms, CleanAsTheLongForm) {
    TempDir dir;
    writeFile(dir.file("in.dxf"), kDrawing);
    writeFile(dir.file("-dash.dxf"), kDrawing);
    fs::create_directory(dir.path() / "out");
    const Form& form = GetParam();
    Result want = run(expand(form.longForm, dir));
    ASSERT_EQ(want.exitCode, 0) << want.err;
    const std::string wantOut = readFile(dir.file(form.longForm.back() == "OUT" ? "out.dxf" : "out/in.dxf"));
    fs::remove(dir.file("out.dxf"));
    fs::remove(dir.file("out/in.dxf"));

    // Relative names, such as "-dash.dxf", are the folder's.
    struct InFolder {
        fs::path before = fs::current_path();
        ~InFolder() { fs::current_path(before); }
    } inFolder;
    fs::current_path(dir.path());
    Result got = run(expand(form.args, dir));
    EXPECT_EQ(got.exitCode, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.out, want.out);
    const bool toDir = fs::exists(dir.file("out/in.dxf"));
    EXPECT_EQ(readFile(dir.file(toDir ? "out/in.dxf" : "out.dxf")), wantOut);
}

const std::vector<std::string> kAllLong = {
    "--strip-header", "--remove-lines", "2", "--extra-face", "IN", "OUT"};

INSTANTIATE_TEST_SUITE_P(
    CommandLine, OptionForms,
    ::testing::Values(Form{{"-s", "-r", "2", "-x", "IN", "OUT"}, kAllLong},
                      Form{{"-sxr2", "IN", "OUT"}, kAllLong}, Form{{"-sxr", "2", "IN", "OUT"}, kAllLong},
                      Form{{"--remove-lines=2", "--extra-face", "--strip-header", "IN", "OUT"}, kAllLong},
                      // Options after the operands, and long options cut to a prefix only one of them has.
                      Form{{"IN", "-sx", "OUT", "-r2"}, kAllLong},
                      Form{{"--strip", "--remove=2", "--ext", "IN", "OUT"}, kAllLong},
                      Form{{"-r", "-1", "IN", "OUT"}, {"--remove-lines=-1", "IN", "OUT"}},
                      Form{{"-j", "1", "IN", "OUT"}, {"IN", "OUT"}},

                      Form{{"-o", "DIR", "IN"}, {"--out-dir", "DIR", "IN"}},
                      Form{{"-oDIR", "-s", "IN"}, {"--out-dir", "DIR", "-s", "IN"}},
                      Form{{"-sj2", "--out-dir=DIR", "IN"}, {"--out-dir", "DIR", "-s", "IN"}},
                      // After "--" an argument that looks like an option is a file.
                      Form{{"-x", "--", "-dash.dxf", "OUT"}, {"-x", "IN", "OUT"}}),
    [](const auto& info) { return "form" + std::to_string(info.index); });

// A usage mistake is told in one line and a pointer to the help, never the whole usage.
TEST(CommandLine, UsageErrorsExitTwoWithOneLine) {
    TempDir dir;
    writeFile(dir.file("in.dxf"), kDrawing);
    const std::string in = dir.file("in.dxf"), o = dir.file("o.dxf");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "give one INPUT and one OUTPUT, or --out-dir DIR and the inputs"},
        {{in}, "give one INPUT and one OUTPUT, or --out-dir DIR and the inputs"},
        {{in, o, "third"}, "give one INPUT and one OUTPUT, or --out-dir DIR and the inputs"},
        {{"--stripe", in, o}, "unknown option '--stripe'"},
        {{"--stripe=3", in, o}, "unknown option '--stripe'"},
        {{"-sq", in, o}, "unknown option '-q'"},
        {{"--strip-header=1", in, o}, "option '--strip-header' takes no value"},
        {{in, o, "--remove-lines"}, "option --remove-lines (-r) needs a number of lines"},
        {{in, o, "-r"}, "option --remove-lines (-r) needs a number of lines"},
        {{in, "-o"}, "option --out-dir (-o) needs a folder"},
        {{"--out-dir=", in}, "option --out-dir (-o) needs a folder"},
        {{"--out-dir", dir.path().string()}, "--out-dir needs at least one INPUT"},
        {{"-j", "0", "-o", dir.path().string(), in},
         "option --jobs (-j) takes a whole number from 1 to 1024, not '0'"},
        {{"--jobs=2x", in, o}, "option --jobs (-j) takes a whole number from 1 to 1024, not '2x'"},
        {{"--jobs=1025", in, o}, "option --jobs (-j) takes a whole number from 1 to 1024, not '1025'"},
        {{in, o, "-j"}, "option --jobs (-j) needs a number of cleanings at a time"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_EQ(r.err, "tidex-clean: " + c.message + "\nTry 'tidex-clean --help'\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(o));

    for (const char* help : {"--help", "-h", "--he"}) {
        Result r = run({help, "--stripe"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out.rfind("Usage: tidex-clean", 0), 0u);
    }
    for (const char* version : {"--version", "-V"}) {
        Result r = run({version});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "tidex-clean 1.1\n");
    }
}

// "-" is an operand for the parser, whatever the cleaning then makes of it.
TEST(CommandLine, ADashIsAFileNotAnOption) {
    TempDir dir;
    Result r = run({"-", dir.file("out.dxf")});
    EXPECT_NE(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.err.find("Try 'tidex-clean --help'"), std::string::npos) << r.err;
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

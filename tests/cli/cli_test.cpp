// SPDX-License-Identifier: MIT
// tidex-clean end to end: the real program on real files.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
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

// Runs the program with its standard output in a file, or in `stdoutTo` when that is given; its
// standard input is the file stdinFrom, or the output of the shell command pipedFrom.
Result run(const std::vector<std::string>& args, const std::string& stdoutTo = "",
           const std::string& stdinFrom = "/dev/null", const std::string& pipedFrom = "") {
    TempDir io;
    std::string command = pipedFrom.empty() ? "" : pipedFrom + " | ";
    command.append(quote(TIDEX_CLEAN));
    for (const auto& a : args) command.append(" ").append(quote(a));
    if (pipedFrom.empty()) command.append(" <").append(quote(stdinFrom));
    command.append(" >").append(quote(stdoutTo.empty() ? io.file("out") : stdoutTo));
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
    EXPECT_EQ(r.out, "1 face\n");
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

// --super-clean writes only the faces, each as a plain 3DFACE, with no line dropped after them;
// a drawing it cannot read fails with its line.
TEST(CommandLine, SuperCleanWritesPlainFaces) {
    TempDir dir;
    writeFile(dir.file("wall.dxf"), kDrawing);
    Result r = run({"--super-clean", "--remove-lines", "5", "-x", dir.file("wall.dxf"), dir.file("out.dxf")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1 face\n");
    std::string face = "0\r\n3DFACE\r\n";
    for (const char* code : {"10", "20", "30", "11", "21", "31", "12", "22", "32", "13", "23", "33"})
        face += std::string(code) + "\r\n0.0\r\n";
    EXPECT_EQ(readFile(dir.file("out.dxf")), "0\r\nSECTION\r\n2\r\nENTITIES\r\n" + face +
                                                 "0\r\n3DFACE\r\n0\r\nENDSEC\r\n0\r\nEOF\r\nEOF\r\n");

    writeFile(dir.file("bad.dxf"), "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nINSERT\r\n  2\r\nDOOR\r\n");
    r = run({"--super-clean", dir.file("bad.dxf"), dir.file("out.dxf")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "tidex-clean: " + dir.file("bad.dxf") +
                  ":8: input ended inside the ENTITIES section that starts at line 4, before its ENDSEC\n");
}

// A face on WALL_1, one on Roof, and a block's face on layer 0 placed by an INSERT on Roof.
const std::string kLayeredDrawing =
    "  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  8\n0\n  2\nTILE\n 10\n0\n 20\n0\n 30\n0\n"
    "  0\n3DFACE\n  8\n0\n 10\n7\n 20\n0\n 30\n0\n 11\n8\n 21\n0\n 31\n0\n 12\n7\n 22\n1\n 32\n0\n"
    "  0\nENDBLK\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n"
    "  0\n3DFACE\n  8\nWALL_1\n 10\n1\n 20\n0\n 30\n0\n 11\n2\n 21\n0\n 31\n0\n 12\n1\n 22\n1\n 32\n0\n"
    "  0\n3DFACE\n  8\nRoof\n 10\n3\n 20\n0\n 30\n0\n 11\n4\n 21\n0\n 31\n0\n 12\n3\n 22\n1\n 32\n0\n"
    "  0\nINSERT\n  8\nRoof\n  2\nTILE\n  0\nENDSEC\n  0\nEOF\n";

// The layer options choose Super Clean's faces; a pattern that matches no layer is said after the
// count and is no failure, in a batch too.
TEST(CommandLine, LayerOptionsChooseTheFacesWritten) {
    TempDir dir;
    writeFile(dir.file("in.dxf"), kLayeredDrawing);
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::vector<std::string> firstCorners;
        std::string err;
    } cases[] = {
        {{"--layers=wall*"}, "1 face\n", {"1"}, ""},
        {{"--exclude-layers=ROOF"}, "1 face\n", {"1"}, ""},
        // The block's face is on Roof, where its INSERT is.
        {{"--layers", "roof"}, "2 faces\n", {"3", "7"}, ""},
        {{"--layers=?oof,W*", "--exclude-layers=wall_?"}, "2 faces\n", {"3", "7"}, ""},
        {{"--layers=0"}, "0 faces\n", {}, ""},
        // Given twice, the lists add up.
        {{"--layers=Roof", "--layers=door*,WALL_1"},
         "3 faces\n",
         {"1", "3", "7"},
         "tidex-clean: IN: no layer of the drawing matches \"door*\"\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--super-clean"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("IN");
        args.push_back("OUT");
        const Result r = run(expand(args, dir));
        EXPECT_EQ(r.exitCode, 0) << c.args[0] << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, std::regex_replace(c.err, std::regex("IN"), dir.file("in.dxf"))) << c.args[0];
        // Each written face's first x, in order.
        std::vector<std::string> corners;
        const std::string written = readFile(dir.file("out.dxf"));
        for (std::size_t at = written.find("3DFACE\r\n10\r\n"); at != std::string::npos;
             at = written.find("3DFACE\r\n10\r\n", at + 1)) {
            const std::size_t value = at + 12;
            corners.push_back(written.substr(value, written.find('\r', value) - value));
        }
        EXPECT_EQ(corners, c.firstCorners) << c.args[0];
    }

    fs::create_directory(dir.path() / "out");
    const Result r = run(
        {"--super-clean", "--exclude-layers=attic", "-j", "2", "-o", dir.file("out"), dir.file("in.dxf")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, dir.file("in.dxf") + ": 3 faces\n");
    EXPECT_EQ(r.err, "tidex-clean: " + dir.file("in.dxf") + ": no layer of the drawing matches \"attic\"\n");
    EXPECT_NE(run({"--help"}).out.find("--exclude-layers=PATTERNS"), std::string::npos);
}

// A polyface mesh of three vertices with a good face record and, at line 32, one that names a
// vertex the mesh lacks.
const std::string kMeshWithABadRecord =
    "  0\nSECTION\n  2\nENTITIES\n  0\nPOLYLINE\n 70\n64\n  0\nVERTEX\n 70\n192\n  0\nVERTEX\n 70\n192\n"
    "  0\nVERTEX\n 70\n192\n  0\nVERTEX\n 70\n128\n 71\n1\n 72\n2\n 73\n3\n  0\nVERTEX\n 70\n128\n"
    " 71\n1\n 72\n2\n 73\n9\n  0\nSEQEND\n  0\nENDSEC\n  0\nEOF\n";

// A record left out is said on standard error after the count, with its task in a batch, whatever
// order the jobs finish in.
TEST(CommandLine, RecordsLeftOutAreSaidAfterTheCount) {
    TempDir dir;
    writeFile(dir.file("a.dxf"), kMeshWithABadRecord);
    writeFile(dir.file("b.dxf"), kMeshWithABadRecord);
    const std::string leftOut = ":32: left out 1 polyface face record that names missing vertices\n";

    Result r = run({"--super-clean", dir.file("a.dxf"), dir.file("out.dxf")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1 face\n");
    EXPECT_EQ(r.err, "tidex-clean: " + dir.file("a.dxf") + leftOut);
    const std::string written = readFile(dir.file("out.dxf"));
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 4 + 26 + 4 + 1) << "one face written";

    fs::create_directory(dir.path() / "out");
    r = run({"--super-clean", "-j", "3", "-o", dir.file("out"), dir.file("a.dxf"), dir.file("missing.dxf"),
             dir.file("b.dxf")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, dir.file("a.dxf") + ": 1 face\n" + dir.file("b.dxf") + ": 1 face\n");
    EXPECT_EQ(r.err, "tidex-clean: " + dir.file("a.dxf") + leftOut + "tidex-clean: " +
                         dir.file("missing.dxf") + ": cannot be opened: No such file or directory\n" +
                         "tidex-clean: " + dir.file("b.dxf") + leftOut);

    // Standard input is named as in a message; the count goes to standard error first.
    r = run({"--super-clean", "-", "-"}, "", dir.file("a.dxf"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "1 face\ntidex-clean: (standard input)" + leftOut);
}

// What holds surfaces but was not written is said in one line on standard error after the count.
TEST(CommandLine, WhatWasLeftOutIsSaidInOneLine) {
    TempDir dir;
    writeFile(dir.file("house.dxf"),
              "  0\nSECTION\n  2\nENTITIES\n  0\nACAD_PROXY_ENTITY\n  0\nACAD_PROXY_ENTITY\n"
              "  0\nLWPOLYLINE\n 43\n0.5\n 10\n0\n 20\n0\n 10\n1\n 20\n0\n"
              "  0\nSOLID\n 10\n0\n 20\n0\n 11\n1\n 21\n0\n 12\n0\n 22\n1\n  0\nENDSEC\n  0\nEOF\n");
    const Result r = run({"--super-clean", dir.file("house.dxf"), dir.file("out.dxf")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1 face\n");
    EXPECT_EQ(r.err,
              "tidex-clean: " + dir.file("house.dxf") + ": left out 2 ACAD_PROXY_ENTITY, 1 wide polyline\n");
}

// A "# lines" value that is no number is a usage mistake, told before any drawing is opened:
// whether or not the drawing has a 3DFACE, under Super Clean, and for an input that is not there.
TEST(CommandLine, LinesTextIsCheckedBeforeAnythingIsRead) {
    TempDir dir;
    writeFile(dir.file("wall.dxf"), kDrawing);
    writeFile(dir.file("none.dxf"), "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nENDSEC\r\n");
    struct Case {
        std::vector<std::string> args;
        std::string shown;  // the value as the message quotes it
    } cases[] = {
        {{"-r", "abc", dir.file("wall.dxf")}, "abc"},
        {{"--remove-lines=40000", dir.file("wall.dxf")}, "40000"},
        {{"-r", "1 2", dir.file("wall.dxf")}, "1 2"},
        {{"-r", "", dir.file("wall.dxf")}, ""},
        {{"-r", "abc", dir.file("none.dxf")}, "abc"},
        {{"--super-clean", "-r", "abc", dir.file("wall.dxf")}, "abc"},
        {{"-Sr", "2\n", dir.file("wall.dxf")}, "2\\n"},
        {{"-r", "abc", dir.file("missing.dxf")}, "abc"},
    };
    const std::string kNoNumber =
        "tidex-clean: option --remove-lines (-r) takes a whole number from -32768 to 32767, not '";
    for (Case& c : cases) {
        c.args.push_back(dir.file("out.dxf"));
        Result r = run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.shown;
        EXPECT_EQ(r.err, kNoNumber + c.shown + "'\nTry 'tidex-clean --help'\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir.file("out.dxf")));
    }
    // The values the window's box takes, blanks and sign included, clean as the plain number does.
    for (const char* text : {" 2 ", "+2", "002"}) {
        Result r = run({"-r", text, dir.file("wall.dxf"), dir.file("out.dxf")});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readFile(dir.file("out.dxf")).find("LAYER1"), std::string::npos) << text;
        fs::remove(dir.file("out.dxf"));
    }
}

// The help is read in a terminal of 80 columns and ends with what to type.
TEST(CommandLine, HelpFitsEightyColumnsAndEndsWithExamples) {
    Result r = run({"--help"});
    ASSERT_EQ(r.exitCode, 0);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < r.out.size();) {
        const std::size_t end = r.out.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the help ends with a line end";
        lines.push_back(r.out.substr(at, end - at));
        at = end + 1;
    }
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "Examples:");
    EXPECT_EQ(lines[lines.size() - 2].rfind("  tidex-clean ", 0), 0u);
    EXPECT_EQ(lines.back().rfind("  tidex-clean ", 0), 0u);
    EXPECT_NE(lines.back().find(" -j "), std::string::npos);
    EXPECT_NE(lines.back().find(" -o "), std::string::npos);
    EXPECT_NE(r.out.find("  -S, --super-clean "), std::string::npos);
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
                      Form{{"-Sx", "IN", "OUT"}, {"--super-clean", "--extra-face", "IN", "OUT"}},
                      Form{{"--sup", "-x", "IN", "OUT"}, {"-S", "--extra-face", "IN", "OUT"}},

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
        {{"-"}, "give one INPUT and one OUTPUT, or --out-dir DIR and the inputs"},
        {{in, o, "third"}, "give one INPUT and one OUTPUT, or --out-dir DIR and the inputs"},
        {{"--stripe", in, o}, "unknown option '--stripe'"},
        {{"--stripe=3", in, o}, "unknown option '--stripe'"},
        {{"-sq", in, o}, "unknown option '-q'"},
        {{"--strip-header=1", in, o}, "option '--strip-header' takes no value"},
        // After files, where getopt has moved them aside, and cut to a prefix.
        {{in, "--stripe", o}, "unknown option '--stripe'"},
        {{in, o, "--prog=1"}, "option '--progress' takes no value"},
        {{"--extra-face", "-sqx", in, o}, "unknown option '-q'"},
        // What the user typed stays on the message's line.
        {{"--a\nb", in, o}, "unknown option '--a\\nb'"},
        {{"-j", "2\n", in, o}, "option --jobs (-j) takes a whole number from 1 to 1024, not '2\\n'"},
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
        {{"--threads=0", in, o}, "option --threads takes a whole number from 1 to 64, not '0'"},
        {{"--threads", "65", in, o}, "option --threads takes a whole number from 1 to 64, not '65'"},
        {{"--threads=two", in, o}, "option --threads takes a whole number from 1 to 64, not 'two'"},
        {{in, o, "--threads"}, "option --threads needs a number of threads"},
        {{"--super-clean", in, o, "--layers"}, "option --layers needs layer name patterns"},
        {{"--super-clean", "--layers=", in, o},
         "option --layers takes comma-separated layer name patterns, none of them empty, not ''"},
        {{"--super-clean", "--exclude-layers", "A,,B", in, o},
         "option --exclude-layers takes comma-separated layer name patterns, none of them empty, not 'A,,B'"},
        {{"--layers=A", in, o}, "--layers and --exclude-layers choose the faces of --super-clean: add it"},
        {{"--exclude-layers=A", "-s", in, o},
         "--layers and --exclude-layers choose the faces of --super-clean: add it"},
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
        EXPECT_EQ(r.out, "tidex-clean 1.1\nLicense MIT: <https://opensource.org/licenses/MIT>\n");
    }
}

// "-" is an operand for the parser, whatever the cleaning then makes of it.
TEST(CommandLine, ADashIsAFileNotAnOption) {
    TempDir dir;
    Result r = run({"-", dir.file("out.dxf")});
    EXPECT_NE(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.err.find("Try 'tidex-clean --help'"), std::string::npos) << r.err;
}

// "-" reads standard input and writes standard output. Standard output cannot be taken back, so a
// failure there says the output may be incomplete; the face count keeps out of the drawing's way.
TEST(CommandLine, DashIsTheStandardStreams) {
    TempDir dir;
    writeFile(dir.file("wall.dxf"), kDrawing);
    writeFile(dir.file("cut.dxf"), "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\n3DFACE\r\n");
    auto with = [&](std::vector<std::string> files) {
        std::vector<std::string> args = {"-s", "-r", "2", "-x"};
        args.insert(args.end(), files.begin(), files.end());
        return args;
    };
    ASSERT_EQ(run(with({dir.file("wall.dxf"), dir.file("want.dxf")})).exitCode, 0);
    const std::string want = readFile(dir.file("want.dxf"));

    Result r = run(with({"-", "-"}), "", dir.file("wall.dxf"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "1 face\n");

    r = run(with({"-", dir.file("out.dxf")}), "", dir.file("wall.dxf"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1 face\n");
    EXPECT_EQ(readFile(dir.file("out.dxf")), want);

    r = run(with({dir.file("wall.dxf"), "-"}));
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"cut.dxf", "out.dxf", "wall.dxf", "want.dxf"}))
        << "no temporary file for standard output";

    r = run(with({"-", "-"}), "", dir.file("cut.dxf"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "tidex-clean: (standard input):6: input ended while dropping the 2 lines after the 3DFACE at "
              "line 6\n"
              "tidex-clean: (standard output): the output may be incomplete\n");

    if (fs::exists("/dev/full")) {
        r = run(with({dir.file("wall.dxf"), "-"}), "/dev/full");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(
            r.err,
            "tidex-clean: (standard output): writing failed, the output may be incomplete: No space left "
            "on device\n");
    }
}

TEST(CommandLine, OutDirCleansEveryInputAndGoesOnPastAFailure) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    writeFile(dir.file("a.dxf"), kDrawing);
    writeFile(dir.file("b.dxf"), kDrawing);
    Result r = run({"--remove-lines=2", "--out-dir", dir.file("out"), dir.file("a.dxf"),
                    dir.file("missing.dxf"), dir.file("b.dxf")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, dir.file("a.dxf") + ": 1 face\n" + dir.file("b.dxf") + ": 1 face\n");
    EXPECT_EQ(r.err,
              "tidex-clean: " + dir.file("missing.dxf") + ": cannot be opened: No such file or directory\n");
    EXPECT_EQ(readFile(dir.file("out/a.dxf")), readFile(dir.file("out/b.dxf")));
    EXPECT_FALSE(fs::exists(dir.file("out/missing.dxf")));

    r = run({"--out-dir=" + dir.file("out"), dir.file("a.dxf")});
    EXPECT_EQ(r.exitCode, 0);
}

// A folder that is not there fails every input alike: one message, before any input is opened,
// and nothing is made.
TEST(CommandLine, OutDirThatIsNoFolderIsOneMessage) {
    TempDir dir;
    writeFile(dir.file("in.dxf"), kDrawing);
    writeFile(dir.file("file.dxf"), kDrawing);
    for (const std::string& folder :
         {dir.file("missing"), dir.file("missing") + "/", dir.file("file.dxf"), dir.file("file.dxf/sub")}) {
        const std::vector<std::string> before = dir.entries();
        // A missing input, or standard input, would have a message or be read if the inputs came first.
        Result r = run({"-o", folder, dir.file("in.dxf"), dir.file("gone.dxf"), "-"}, "", dir.file("in.dxf"));
        EXPECT_EQ(r.exitCode, 1) << folder;
        EXPECT_EQ(r.err, "tidex-clean: " + folder + ": no such folder\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(dir.entries(), before);
        EXPECT_EQ(readFile(dir.file("file.dxf")), kDrawing);
    }
}

// A drawing of `faces` plain faces, about 100 bytes each.
std::string drawingWithFaces(std::size_t faces) {
    std::string text = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
    const std::string face = "  0\r\n3DFACE\r\n  8\r\nLAYER1\r\n 10\r\n1.0\r\n 20\r\n2.0\r\n 30\r\n3.0\r\n";
    text.reserve(text.size() + faces * face.size() + 32);
    for (std::size_t i = 0; i < faces; ++i) text += face;
    return text + "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
}

// An output that is the input's own file, by any path to it, would leave only the drawing's
// ENTITIES: refused with one line and the drawing untouched, unless --in-place says so.
TEST(CommandLine, AnOutputThatIsItsInputIsRefusedWithoutInPlace) {
    struct Case {
        const char* name;
        std::string input, output;  // in the drawing's folder
    } cases[] = {
        {"the same name", "in.dxf", "in.dxf"},
        {"another path to it", "in.dxf", "sub/../in.dxf"},
        {"a hard link", "in.dxf", "hard.dxf"},
        {"a symbolic link as output", "in.dxf", "link.dxf"},
        {"a symbolic link as input", "link.dxf", "in.dxf"},
    };
    std::string cleaned;
    {
        TempDir dir;
        writeFile(dir.file("in.dxf"), kDrawing);
        ASSERT_EQ(run({"-r2", dir.file("in.dxf"), dir.file("out.dxf")}).exitCode, 0);
        cleaned = readFile(dir.file("out.dxf"));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.file("in.dxf"), kDrawing);
        fs::create_directory(dir.path() / "sub");
        fs::create_hard_link(dir.file("in.dxf"), dir.file("hard.dxf"));
        fs::create_symlink("in.dxf", dir.file("link.dxf"));
        const std::vector<std::string> before = dir.entries();
        const std::string input = dir.file(c.input), output = dir.file(c.output);

        Result r = run({"-r2", input, output});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "tidex-clean: " + input +
                      ": is also the output; give --in-place to replace it with its cleaned version\n");
        EXPECT_EQ(readFile(dir.file("in.dxf")), kDrawing);
        EXPECT_EQ(dir.entries(), before);

        r = run({"-r2", "--in-place", input, output});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "1 face\n");
        EXPECT_EQ(readFile(output), cleaned);
        EXPECT_EQ(dir.entries(), before);
        EXPECT_TRUE(fs::is_symlink(dir.file("link.dxf")));
    }
}

// With --out-dir the rule holds per input: the one whose result would land on itself is refused,
// the others are cleaned, and the run exits 1; --in-place lets every one be replaced.
TEST(CommandLine, OutDirOntoTheInputsOwnFolderRefusesOnlyThoseInputs) {
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        TempDir dir;
        fs::create_directory(dir.path() / "other");
        writeFile(dir.file("a.dxf"), drawingWithFaces(1));
        writeFile(dir.file("other/b.dxf"), drawingWithFaces(2));
        writeFile(dir.file("c.dxf"), drawingWithFaces(3));
        Result r = run({"-j", jobs, "-o", dir.path().string(), dir.file("a.dxf"), dir.file("other/b.dxf"),
                        dir.file("c.dxf")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, dir.file("other/b.dxf") + ": 2 faces\n");
        const std::string refused =
            ": is also the output; give --in-place to replace it with its cleaned version\n";
        EXPECT_EQ(r.err, "tidex-clean: " + dir.file("a.dxf") + refused + "tidex-clean: " + dir.file("c.dxf") +
                             refused);
        EXPECT_EQ(readFile(dir.file("a.dxf")), drawingWithFaces(1));
        EXPECT_EQ(readFile(dir.file("c.dxf")), drawingWithFaces(3));
        EXPECT_NE(readFile(dir.file("b.dxf")).find("EOF"), std::string::npos);

        r = run({"-j", jobs, "-r2", "--in-place", "-o", dir.path().string(), dir.file("a.dxf"),
                 dir.file("c.dxf")});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, dir.file("a.dxf") + ": 1 face\n" + dir.file("c.dxf") + ": 3 faces\n");
        for (const char* name : {"a.dxf", "c.dxf"})
            EXPECT_EQ(readFile(dir.file(name)).find("LAYER1"), std::string::npos);
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.dxf", "b.dxf", "c.dxf", "other"}));
    }
}

// Cleanings side by side give what one at a time gives: the same lines in the order of the
// inputs, the same messages, outputs and exit status, even when a big first input ends last.
TEST(CommandLine, JobsGiveWhatOneAtATimeGives) {
    TempDir dir;
    for (const char* folder : {"a", "b", "out"}) fs::create_directory(dir.path() / folder);
    std::vector<std::string> inputs;
    auto add = [&](const std::string& name, const std::string& text) {
        writeFile(dir.file(name), text);
        inputs.push_back(dir.file(name));
    };
    add("big.dxf", drawingWithFaces(200000));
    add("cut.dxf", "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\n3DFACE\r\n");
    for (int i = 0; i < 10; ++i) add("small" + std::to_string(i) + ".dxf", drawingWithFaces(i));
    inputs.push_back(dir.file("missing.dxf"));
    add("a/same.dxf", drawingWithFaces(3));
    add("b/same.dxf", drawingWithFaces(4));

    auto cleanAll = [&](const char* jobs) {
        std::vector<std::string> args = {"-x", "-r2", "-j", jobs, "-o", dir.file("out")};
        args.insert(args.end(), inputs.begin(), inputs.end());
        Result r = run(args);
        std::vector<std::string> outputs;
        for (const std::string& name : dir.entries())
            if (name == "out")
                for (const auto& e : fs::directory_iterator(dir.path() / "out"))
                    outputs.push_back(e.path().filename().string() + "=" + readFile(e.path().string()));
        std::sort(outputs.begin(), outputs.end());
        fs::remove_all(dir.path() / "out");
        fs::create_directory(dir.path() / "out");
        return std::pair{r, outputs};
    };
    const auto [one, oneOutputs] = cleanAll("1");
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_EQ(one.out.substr(0, one.out.find('\n')), dir.file("big.dxf") + ": 200000 faces");
    EXPECT_EQ(oneOutputs.size(), 12u);
    for (const char* jobs : {"4", "16"}) {
        const auto [many, manyOutputs] = cleanAll(jobs);
        EXPECT_EQ(many.exitCode, one.exitCode) << jobs;
        EXPECT_EQ(many.out, one.out) << jobs;
        EXPECT_EQ(many.err, one.err) << jobs;
        EXPECT_EQ(manyOutputs, oneOutputs) << jobs;
    }
}

// A drawing of several blocks, and one cut short in its last block, cleaned by one thread and by
// several, in both cleanings: the same output, count and message. The drawing is named, or read
// as "-" from standard input: a file there, a pipe, and a pipe that it comes through in two parts
// with a pause between them.
TEST(CommandLine, ThreadsGiveWhatOneThreadGives) {
    TempDir dir;
    const std::string whole = drawingWithFaces(120000);
    EXPECT_GT(whole.size(), 4u << 20) << "too small to be cleaned in blocks";
    writeFile(dir.file("big.dxf"), whole);
    writeFile(dir.file("cut.dxf"), whole.substr(0, whole.size() - 40));
    for (const char* mode : {"-r2", "-S"})
        for (const char* name : {"big.dxf", "cut.dxf"}) {
            const std::string in = dir.file(name), out = dir.file("out.dxf");
            struct Source {
                const char* what;
                std::string input, feed;
            };
            const Source sources[] = {
                {"its name", in, ""},
                {"a file", "-", ""},
                {"a pipe", "-", "cat " + quote(in)},
                {"a pipe with a pause", "-",
                 "{ head -c 3000001 " + quote(in) + "; sleep 0.2; tail -c +3000002 " + quote(in) + "; }"}};
            for (const Source& source : sources) {
                SCOPED_TRACE(std::string(mode) + " " + name + " from " + source.what);
                const std::string stdinFrom = source.input == "-" ? in : "/dev/null";
                const Result one =
                    run({mode, "-x", "--threads", "1", source.input, out}, "", stdinFrom, source.feed);
                EXPECT_EQ(one.exitCode, std::string(name) == "big.dxf" ? 0 : 1) << one.err;
                const std::string oneOutput = fs::exists(out) ? readFile(out) : "none";
                fs::remove(out);
                for (const char* threads : {"2", "4"}) {
                    const Result many = run({mode, "-x", "--threads", threads, source.input, out}, "",
                                            stdinFrom, source.feed);
                    EXPECT_EQ(many.exitCode, one.exitCode) << threads;
                    EXPECT_EQ(many.out, one.out) << threads;
                    EXPECT_EQ(many.err, one.err) << threads;
                    EXPECT_EQ(fs::exists(out) ? readFile(out) : "none", oneOutput) << threads;
                    fs::remove(out);
                }
            }
        }
}

// Two inputs of one name would leave only the last one's result: the later one is refused as cp
// refuses it, unless the earlier one created nothing.
TEST(CommandLine, OutDirWillNotOverwriteAnOutputItJustCreated) {
    for (const char* jobs : {"1", "3"}) {
        TempDir dir;
        for (const char* folder : {"a", "b", "c", "out"}) fs::create_directory(dir.path() / folder);
        writeFile(dir.file("a/x.dxf"), drawingWithFaces(1));
        writeFile(dir.file("b/x.dxf"), drawingWithFaces(2));
        writeFile(dir.file("c/x.dxf"), drawingWithFaces(3));
        writeFile(dir.file("b/y.dxf"), drawingWithFaces(4));
        Result r = run({"-j", jobs, "-o", dir.file("out"), dir.file("a/x.dxf"), dir.file("b/x.dxf"),
                        dir.file("b/y.dxf"), dir.file("c/x.dxf")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, dir.file("a/x.dxf") + ": 1 face\n" + dir.file("b/y.dxf") + ": 4 faces\n");
        EXPECT_EQ(r.err, "tidex-clean: " + dir.file("b/x.dxf") + ": will not overwrite just-created " +
                             dir.file("out/x.dxf") + "\ntidex-clean: " + dir.file("c/x.dxf") +
                             ": will not overwrite just-created " + dir.file("out/x.dxf") + "\n");
        EXPECT_NE(readFile(dir.file("out/x.dxf")).find("3DFACE"), std::string::npos);
        EXPECT_EQ(readFile(dir.file("out/x.dxf"))
                      .find("3DFACE", readFile(dir.file("out/x.dxf")).find("3DFACE") + 1),
                  std::string::npos);

        // An earlier input that failed created nothing, so the next one of its name is cleaned.
        fs::remove_all(dir.path() / "out");
        fs::create_directory(dir.path() / "out");
        r = run({"-j", jobs, "-o", dir.file("out"), dir.file("missing/x.dxf"), dir.file("b/x.dxf")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, dir.file("b/x.dxf") + ": 2 faces\n");
        EXPECT_EQ(r.err, "tidex-clean: " + dir.file("missing/x.dxf") +
                             ": cannot be opened: No such file or directory\n");
    }
}

// The report is what the caller reads: when it cannot be written, the run has failed.
TEST(CommandLine, AReportThatCannotBeWrittenFailsTheRun) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    writeFile(dir.file("in.dxf"), kDrawing);
    fs::create_directory(dir.path() / "out");
    const std::vector<std::string> cases[] = {
        {dir.file("in.dxf"), dir.file("out.dxf")},
        {"-o", dir.file("out") + "/", dir.file("in.dxf")},
        {"--help"},
        {"-V"},
    };
    for (const auto& args : cases) {
        Result r = run(args, "/dev/full");
        EXPECT_EQ(r.exitCode, 1) << args[0];
        EXPECT_EQ(r.err, "tidex-clean: cannot write to standard output: No space left on device\n")
            << args[0];
    }
}

// A name with a line end or a terminal escape stays on its message's line.
TEST(CommandLine, FileNamesWithControlBytesAreQuoted) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    writeFile(dir.file("two\nlines.dxf"), kDrawing);
    writeFile(dir.file("red\x1b[31m.dxf"), "not a drawing\n");
    Result r = run({"-o", dir.file("out"), dir.file("two\nlines.dxf"), dir.file("red\x1b[31m.dxf")});
    EXPECT_EQ(r.exitCode, 1);
    // The shown names: the whole path in quotes, the folder's part plain, the name escaped.
    auto shown = [&](const char* escapedName) {
        std::string text(1, '"');
        text.append(dir.path().string()).append("/").append(escapedName).push_back('"');
        return text;
    };
    const std::string two = shown("two\\nlines.dxf"), red = shown("red\\x1b[31m.dxf");
    EXPECT_EQ(r.out, two + ": 1 face\n");
    EXPECT_EQ(r.err,
              "tidex-clean: " + red +
                  ":1: is not a DXF drawing: it does not start with the group code 0 or a 999 comment\n");
    EXPECT_TRUE(fs::exists(dir.file("out/two\nlines.dxf")));
}

// Progress redraws one line on standard error and wipes it; nothing else is printed there.
TEST(CommandLine, ProgressIsOneLineClearedAtTheEnd) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    writeFile(dir.file("a.dxf"), drawingWithFaces(1000));
    writeFile(dir.file("b.dxf"), kDrawing);
    Result r = run({"--progress", "-j1", "-o", dir.file("out"), dir.file("a.dxf"), dir.file("b.dxf")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, dir.file("a.dxf") + ": 1000 faces\n" + dir.file("b.dxf") + ": 1 face\n");
    // Redraws only, each padded over the last, ending with blanks over the last one.
    EXPECT_TRUE(std::regex_match(r.err, std::regex("(\r[^\r\n]*)+\r +\r"))) << r.err;
    std::vector<std::string> shown;
    for (std::size_t at = 1; at < r.err.size();) {
        const std::size_t end = r.err.find('\r', at);
        const std::string piece = r.err.substr(at, end - at);
        at = end + 1;
        if (piece.find_first_not_of(' ') != std::string::npos)
            shown.push_back(piece.substr(0, piece.find_last_not_of(' ') + 1));
    }
    ASSERT_FALSE(shown.empty());
    for (const std::string& line : shown)
        EXPECT_TRUE(std::regex_match(
            line, std::regex(R"(tidex-clean: 0\.[01] MiB of 0\.1 MiB read \(\d+%\), [0-2] of 2 files done)")))
            << line;
}

// Started with its standard streams closed, the program must not print its progress into the
// output, which would otherwise get the first free number. The input comes through a pipe in two
// parts, so the progress line is drawn several times while the output is open.
TEST(CommandLine, ClosedStandardStreamsLeaveTheOutputAlone) {
    TempDir dir;
    const std::string drawing = drawingWithFaces(100000);  // 6 MB: the reader reports each MiB
    writeFile(dir.file("first"), drawing.substr(0, drawing.size() / 2));
    writeFile(dir.file("second"), drawing.substr(drawing.size() / 2));
    writeFile(dir.file("whole.dxf"), drawing);
    ASSERT_EQ(run({"-s", "-r", "2", dir.file("whole.dxf"), dir.file("expected.dxf")}).exitCode, 0);
    ASSERT_EQ(::mkfifo(dir.file("in.dxf").c_str(), 0600), 0);

    const std::string command = "(cat " + quote(dir.file("first")) + "; sleep 0.5; cat " +
                                quote(dir.file("second")) + ") >" + quote(dir.file("in.dxf")) + " & exec " +
                                quote(TIDEX_CLEAN) + " --progress -s -r 2 " + quote(dir.file("in.dxf")) +
                                " " + quote(dir.file("out.dxf")) + " <&- >&- 2>&-";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Compared whole, without the difference a mismatch of megabytes would print.
    const std::string out = readFile(dir.file("out.dxf")), expected = readFile(dir.file("expected.dxf"));
    EXPECT_TRUE(out == expected)
        << "the output differs from byte "
        << std::mismatch(out.begin(), out.end(), expected.begin(), expected.end()).first - out.begin();
}

// Runs the program with standard error on a terminal; gives what the terminal received.
std::string runOnTerminal(const std::vector<std::string>& args, const std::string& stdoutTo) {
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        const int out = ::open(stdoutTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        std::vector<char*> argv = {const_cast<char*>(TIDEX_CLEAN)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(TIDEX_CLEAN, argv.data());
        ::_exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
    ::waitpid(child, nullptr, 0);
    ::close(master);
    return shown;
}

TEST(CommandLine, ATerminalSeesTheProgressOfABigInputUnasked) {
    TempDir dir;
    writeFile(dir.file("big.dxf"), drawingWithFaces(1250000));  // 70 MB, past the 64 MiB mark
    writeFile(dir.file("small.dxf"), kDrawing);
    ASSERT_GT(fs::file_size(dir.file("big.dxf")), 64u << 20);
    std::string shown = runOnTerminal({dir.file("big.dxf"), dir.file("out.dxf")}, dir.file("stdout"));
    EXPECT_EQ(readFile(dir.file("stdout")), "1250000 faces\n");
    EXPECT_EQ(shown.rfind("\rtidex-clean: ", 0), 0u) << shown;
    EXPECT_NE(shown.find(" of 67 MiB read ("), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.find_last_not_of(" \r") + 1).front(), '\r');

    EXPECT_EQ(runOnTerminal({dir.file("small.dxf"), dir.file("out.dxf")}, dir.file("stdout")), "");
    EXPECT_EQ(readFile(dir.file("stdout")), "1 face\n");
}

// A drawing typed at a prompt is told where it is read from; each piece is sent once the program
// has shown what comes before it, so the test never waits on a program that is still starting.
TEST(CommandLine, StandardInputOnATerminalSaysItIsReadFromThere) {
    TempDir dir;
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        // Typed lines are not echoed back, so the terminal shows only what the program writes.
        termios mode{};
        ::tcgetattr(STDIN_FILENO, &mode);
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
        const int out = ::open(dir.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        const std::string output = dir.file("out.dxf");
        ::execl(TIDEX_CLEAN, TIDEX_CLEAN, "-r2", "-", output.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    const std::string said = "tidex-clean: reading the drawing from standard input (end it with Ctrl-D)\r\n";
    std::string shown;
    char buffer[256];
    while (shown.size() < said.size()) {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 10000) <= 0) break;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        shown.append(buffer, n);
    }
    EXPECT_EQ(shown, said);
    // The terminal turns a typed CR into a line end, so the drawing is typed with LF only.
    std::string typed = kDrawing;
    std::erase(typed, '\r');
    typed += "\x04";  // Ctrl-D at the start of a line ends the input
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    int status = 0;
    ::waitpid(child, &status, 0);
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << shown;
    EXPECT_EQ(shown, said) << "nothing else on standard error";
    EXPECT_EQ(readFile(dir.file("stdout")), "1 face\n");
    EXPECT_EQ(readFile(dir.file("out.dxf")).find("LAYER1"), std::string::npos);

    // Through a pipe nobody is waiting at a prompt: nothing is said.
    writeFile(dir.file("wall.dxf"), kDrawing);
    const std::string command = "cat " + quote(dir.file("wall.dxf")) + " | " + quote(TIDEX_CLEAN) +
                                " -r2 - " + quote(dir.file("piped.dxf")) + " >" + quote(dir.file("stdout")) +
                                " 2>" + quote(dir.file("stderr"));
    status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readFile(dir.file("stderr")), "");
    EXPECT_EQ(readFile(dir.file("stdout")), "1 face\n");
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

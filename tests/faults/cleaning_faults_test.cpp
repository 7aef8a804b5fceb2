// SPDX-License-Identifier: MIT
// A cleaning meets a failing file system or an input that is not a readable drawing. Each case
// checks the message (the file and the cause), that every file is byte for byte as before, and
// that no temporary file stayed behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "cleaning/clean_pass.h"
#include "tests/faults/fault_support.h"
#include "tests/support/idle_pipe.h"
#include "tests/support/shown_result.h"
#include "tests/support/test_files.h"

namespace tidex {
namespace {

namespace fs = std::filesystem;

// A drawing whose cleaned output is about 20 KB: one block for the writer, much more than the
// file-size limits below.
std::string drawing(int faces = 400) {
    std::string d =
        "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\nAC1009\r\n  0\r\nENDSEC\r\n"
        "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
    for (int i = 0; i < faces; ++i)
        d += "  0\r\n3DFACE\r\n  8\r\nL\r\n 10\r\n1.0\r\n 20\r\n2.0\r\n 30\r\n3.0\r\n";
    d += "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    return d;
}

const CleanOptions kOptions{
    .stripHeader = true, .removeLines = true, .linesToRemove = "2", .addExtraFace = true};
const std::string kOldOutput = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\nEOF\r\n";

// --- The input cannot be read: the pass stops at once; the output and the last result stay. ---

struct InputCase {
    const char* name;
    // Makes the input in the folder and returns its path.
    std::function<std::string(const test::TempDir&)> make;
    // The message after the input's path.
    const char* message;
};

void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

class UnreadableInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(UnreadableInput, StopsBeforeAnythingChanges) {
    test::TempDir dir;
    const std::string output = dir.file("out.dxf");
    test::writeFile(output, kOldOutput);
    const std::string input = GetParam().make(dir);

    DataList list;
    list.append("last result");
    std::string faces = "7";
    Status s = test::runShown(kOptions, input, output, list, faces);

    EXPECT_EQ(s.kind(), Status::Kind::OpenInput);
    EXPECT_EQ(s.toString(), input + ": " + GetParam().message);
    EXPECT_EQ(test::readFile(output), kOldOutput);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.at(0), "last result");
    EXPECT_EQ(faces, "7");
    EXPECT_TRUE(test::temporariesIn(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, UnreadableInput,
                         ::testing::Values(InputCase{"Folder",
                                                     [](const test::TempDir& d) {
                                                         fs::create_directory(d.path() / "drawings.dxf");
                                                         return d.file("drawings.dxf");
                                                     },
                                                     "cannot be read: it is a folder, not a file"},
                                           InputCase{"DanglingLink",
                                                     [](const test::TempDir& d) {
                                                         fs::create_symlink(d.path() / "gone.dxf",
                                                                            d.path() / "link.dxf");
                                                         return d.file("link.dxf");
                                                     },
                                                     "cannot be opened: No such file or directory"},
                                           InputCase{"Vanished",
                                                     [](const test::TempDir& d) {
                                                         test::writeFile(d.file("wall.dxf"), drawing(1));
                                                         fs::remove(d.path() / "wall.dxf");
                                                         return d.file("wall.dxf");
                                                     },
                                                     "cannot be opened: No such file or directory"},
                                           InputCase{"PathThroughAFile",
                                                     [](const test::TempDir& d) {
                                                         test::writeFile(d.file("notes.txt"), "x");
                                                         return d.file("notes.txt/wall.dxf");
                                                     },
                                                     "cannot be opened: Not a directory"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- What is not a regular file, for a caller that reads only regular files (the window). ---

struct NotAFileCase {
    const char* name;
    const char* message;
};

void PrintTo(const NotAFileCase& c, std::ostream* os) {
    *os << c.name;
}

class NotAFileInput : public ::testing::TestWithParam<NotAFileCase> {};

// Refused at once, and a pipe nobody writes to is not waited for (the pipe's guard would let a
// reader stuck in open() go on after a few seconds, which then fails here on the message).
TEST_P(NotAFileInput, IsRefusedWithoutWaiting) {
    test::TempDir dir;
    const std::string output = dir.file("out.dxf");
    test::writeFile(output, kOldOutput);
    const std::string kind = GetParam().name;
    std::string input = "/dev/null";
    std::unique_ptr<test::IdlePipe> pipe;
    std::unique_ptr<test::SocketFile> socket;
    if (kind == "Pipe") pipe = std::make_unique<test::IdlePipe>(input = dir.file("idle.dxf"));
    if (kind == "Socket") socket = std::make_unique<test::SocketFile>(input = dir.file("socket.dxf"));

    CleanOptions options = kOptions;
    options.regularInputOnly = true;
    DataList list;
    list.append("last result");
    std::string faces = "7";
    Status s = test::runShown(options, input, output, list, faces);
    EXPECT_EQ(s.kind(), Status::Kind::OpenInput);
    EXPECT_EQ(s.toString(), input + ": " + GetParam().message);
    EXPECT_EQ(test::readFile(output), kOldOutput);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(faces, "7");
    EXPECT_TRUE(test::temporariesIn(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, NotAFileInput,
                         ::testing::Values(NotAFileCase{"Pipe", "is a pipe, not a file"},
                                           NotAFileCase{"Socket", "is a socket, not a file"},
                                           NotAFileCase{"Device", "is a device, not a file"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the restriction (the command line) a pipe is read as it comes.
TEST(NotAFileInput, PipeIsReadWhereAllowed) {
    test::TempDir dir;
    const std::string input = dir.file("pipe.dxf");
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    std::thread writer([&] { test::writeFile(input, drawing(3)); });
    DataList list;
    std::string faces;
    Status s = test::runShown(kOptions, input, dir.file("out.dxf"), list, faces);
    writer.join();
    EXPECT_TRUE(s.ok()) << s.toString();
    EXPECT_EQ(faces, "3");
}

// --- The input changes while it is read: lines of two drawings, which no output may hold. ---

struct ChangeCase {
    const char* name;
    // Changes the drawing at path, part-way through its reading, in the folder dir.
    std::function<void(const test::TempDir& dir, const std::string& path)> change;
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class ChangedInput : public ::testing::TestWithParam<ChangeCase> {};

// Another drawing of the same size, so only the file's times and identity tell.
std::string otherDrawing(int faces) {
    std::string d = drawing(faces);
    for (std::size_t at = d.find("1.0"); at != std::string::npos; at = d.find("1.0", at)) d[at] = '9';
    return d;
}

TEST_P(ChangedInput, FailsAndKeepsTheOldOutput) {
    test::TempDir dir;
    const std::string input = dir.file("wall.dxf");
    const std::string output = dir.file("out.dxf");
    // Some 10 MB: read in many blocks, with progress reported part-way.
    constexpr int kFaces = 200'000;
    test::writeFile(input, drawing(kFaces));
    test::writeFile(output, kOldOutput);

    bool changed = false;
    CleanHooks hooks;
    hooks.progress = [&](std::uint64_t read, std::uint64_t size) {
        if (changed || read >= size) return;
        changed = true;
        GetParam().change(dir, input);
    };
    DataList list;
    CleanResult result = runPass(kOptions, input, output, &list, hooks);
    ASSERT_TRUE(changed);
    EXPECT_EQ(result.status.kind(), Status::Kind::ReadInput);
    EXPECT_EQ(result.status.toString(), input + ": changed while it was read");
    EXPECT_FALSE(result.counted);
    EXPECT_FALSE(result.outputReplaced);
    // Compared whole but not printed: a mixed output is megabytes long.
    EXPECT_TRUE(test::readFile(output) == kOldOutput);
    EXPECT_TRUE(test::temporariesIn(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ChangedInput,
    ::testing::Values(ChangeCase{"RewrittenInPlace",
                                 [](const test::TempDir&, const std::string& path) {
                                     // As an exporter saving over it does: the same file, cut and written
                                     // anew.
                                     std::ofstream(path, std::ios::binary | std::ios::trunc)
                                         << otherDrawing(200'000);
                                 }},
                      ChangeCase{"ReplacedByRename",
                                 [](const test::TempDir& dir, const std::string& path) {
                                     test::writeFile(dir.file("new.tmp"), otherDrawing(200'000));
                                     fs::rename(dir.file("new.tmp"), path);
                                 }},
                      ChangeCase{"AppendedTo",
                                 [](const test::TempDir&, const std::string& path) {
                                     std::ofstream(path, std::ios::binary | std::ios::app)
                                         << "999\r\nmore\r\n";
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The output cannot be created: the new result is shown, the old output stays. ---

TEST(OutputFolder, MissingOrAFileStopsTheWrite) {
    test::TempDir dir;
    const std::string input = dir.file("wall.dxf");
    test::writeFile(input, drawing(3));
    test::writeFile(dir.file("notes.txt"), "x");
    struct Case {
        std::string output, message;
    } cases[] = {
        {dir.file("missing/out.dxf"),
         ": cannot be written: its folder " + dir.file("missing") + " does not exist"},
        {dir.file("notes.txt/out.dxf"), ": cannot be written: " + dir.file("notes.txt") + " is not a folder"},
    };
    for (const Case& c : cases) {
        DataList list;
        std::string faces;
        Status s = test::runShown(kOptions, input, c.output, list, faces);
        EXPECT_EQ(s.kind(), Status::Kind::OpenOutput);
        EXPECT_EQ(s.toString(), c.output + c.message);
        EXPECT_EQ(faces, "3") << "the new result is shown even when it cannot be written";
    }
    EXPECT_EQ(test::readFile(input), drawing(3));
    EXPECT_EQ(test::readFile(dir.file("notes.txt")), "x");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"notes.txt", "wall.dxf"}));
}

TEST(OutputFolder, NotWritableKeepsTheOldOutput) {
    test::TempDir dir;
    const std::string input = dir.file("wall.dxf");
    test::writeFile(input, drawing(3));
    fs::create_directory(dir.path() / "out");
    const std::string output = dir.file("out/wall.dxf");
    test::writeFile(output, kOldOutput);
    test::UnwritableFolder locked(dir.path() / "out");
    if (!locked.works())
        GTEST_SKIP() << "this machine allows neither the immutable flag nor a read-only folder";

    DataList list;
    std::string faces;
    Status s = test::runShown(kOptions, input, output, list, faces);
    EXPECT_EQ(s.kind(), Status::Kind::OpenOutput) << locked.means();
    EXPECT_EQ(s.toString(), output + ": cannot be written: its folder " + dir.file("out") +
                                " does not allow new files: " + systemReason(locked.refusal()))
        << locked.means();
    EXPECT_EQ(faces, "3");
    EXPECT_EQ(list.size(), 4 + 3 * 8 + 4 + 2u) << "the new result is shown even when it cannot be written";
    EXPECT_EQ(test::readFile(output), kOldOutput);
    EXPECT_EQ(test::readFile(input), drawing(3));
    EXPECT_TRUE(test::temporariesIn(dir.path() / "out").empty());
}

// The rename that replaces a file would replace a pipe (or, as root, a device such as /dev/null)
// with a plain file.
TEST(OutputFolder, PipeNamedAsOutputIsRefused) {
    test::TempDir dir;
    const std::string input = dir.file("wall.dxf");
    const std::string output = dir.file("out.dxf");
    test::writeFile(input, drawing(3));
    ASSERT_EQ(::mkfifo(output.c_str(), 0644), 0);

    DataList list;
    std::string faces;
    Status s = test::runShown(kOptions, input, output, list, faces);
    EXPECT_EQ(s.kind(), Status::Kind::OpenOutput);
    EXPECT_EQ(s.toString(), output + ": cannot be written: it is a pipe or device, not a file");
    EXPECT_TRUE(fs::is_fifo(output));
    EXPECT_EQ(test::readFile(input), drawing(3));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out.dxf", "wall.dxf"}));
}

// --- The disk fills while the output is written. ---

// Cleans in a child whose files cannot grow past `limit` bytes.
test::ChildOutcome cleanWithFileSizeLimit(rlim_t limit, const std::string& input, const std::string& output) {
    return test::runInChild({limit, 60}, [&] {
        DataList list;
        std::string faces;
        return test::runShown(kOptions, input, output, list, faces);
    });
}

TEST(DiskFull, OldOutputStaysWhole) {
    test::TempDir dir;
    const std::string input = dir.file("wall.dxf");
    const std::string output = dir.file("out.dxf");
    test::writeFile(input, drawing());
    test::writeFile(output, kOldOutput);

    test::ChildOutcome done = cleanWithFileSizeLimit(4096, input, output);
    ASSERT_TRUE(done.finished) << "the child died of signal " << done.signal;
    EXPECT_EQ(done.kind, Status::Kind::WriteOutput);
    EXPECT_EQ(done.text, output + ": writing failed, the file was left as it was: File too large");
    EXPECT_EQ(test::readFile(output), kOldOutput);
    EXPECT_EQ(test::readFile(input), drawing());
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out.dxf", "wall.dxf"}));
}

// Super Clean counts the faces of all model space's INSERTs before it places the first: two
// INSERTs that pass the limit together are refused before a face of the first is written, which
// under a file-size limit far below its faces would fail the write instead. Blocks before and
// after the entities alike.
TEST(DiskFull, FaceLimitIsFoundBeforeAnyFaceIsWritten) {
    const std::string square =
        "  0\r\n3DFACE\r\n 10\r\n0\r\n 20\r\n0\r\n 30\r\n0\r\n 11\r\n1\r\n 21\r\n0\r\n 31\r\n0\r\n"
        " 12\r\n1\r\n 22\r\n1\r\n 32\r\n0\r\n";
    const std::string blocks = "  0\r\nSECTION\r\n  2\r\nBLOCKS\r\n  0\r\nBLOCK\r\n  2\r\nF\r\n" + square +
                               "  0\r\nENDBLK\r\n  0\r\nENDSEC\r\n";
    const std::string first =
        "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nINSERT\r\n  2\r\nF\r\n 70\r\n1000\r\n 71\r\n1000\r\n";
    const std::string second = "  0\r\nINSERT\r\n  2\r\nF\r\n 70\r\n1000\r\n 71\r\n1001\r\n  0\r\nENDSEC\r\n";
    for (bool blocksFirst : {true, false}) {
        SCOPED_TRACE(blocksFirst ? "blocks first" : "blocks last");
        const std::string before = (blocksFirst ? blocks : "") + first;
        const std::string bytes = before + second + (blocksFirst ? "" : blocks) + "  0\r\nEOF\r\n";
        test::TempDir dir;
        const std::string input = dir.file("grid.dxf");
        const std::string output = dir.file("out.dxf");
        test::writeFile(input, bytes);
        test::writeFile(output, kOldOutput);
        CleanOptions options;
        options.superClean = true;
        options.maxPlacedFaces = 1'500'000;
        test::ChildOutcome done =
            test::runInChild({64u << 10, 60}, [&] { return runPass(options, input, output).status; });
        ASSERT_TRUE(done.finished) << "the child died of signal " << done.signal;
        EXPECT_EQ(done.kind, Status::Kind::TooManyFaces) << done.text;
        // The line of the second INSERT's keyword.
        const auto line = std::count(before.begin(), before.end(), '\n') + 2;
        EXPECT_EQ(done.text,
                  input + ":" + std::to_string(line) +
                      ": the INSERTs of this drawing would place 2001000 faces, more than 1500000; "
                      "this INSERT of block \"F\" passes the limit");
        EXPECT_EQ(test::readFile(output), kOldOutput);
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"grid.dxf", "out.dxf"}));
    }
}

// Outputs of many megabytes go out a buffer at a time while the drawing is read; a limit on a page
// boundary and one inside a page end its writes in different ways.
TEST(DiskFull, LargeOutputKeepsTheOldOutput) {
    test::TempDir dir;
    const std::string input = dir.file("wall.dxf");
    const std::string output = dir.file("out.dxf");
    const std::string large = drawing(250000);  // about 10 MB of output
    test::writeFile(input, large);
    test::writeFile(output, kOldOutput);

    for (rlim_t limit : {rlim_t{4} << 20, (rlim_t{4} << 20) + 100}) {
        test::ChildOutcome done = cleanWithFileSizeLimit(limit, input, output);
        ASSERT_TRUE(done.finished) << "the child died of signal " << done.signal;
        EXPECT_EQ(done.kind, Status::Kind::WriteOutput) << limit;
        EXPECT_EQ(done.text, output + ": writing failed, the file was left as it was: File too large")
            << limit;
        EXPECT_EQ(test::readFile(output), kOldOutput) << limit;
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out.dxf", "wall.dxf"})) << limit;
    }
    EXPECT_EQ(test::readFile(input), large);
}

// The disk fills part-way, in the last buffer or after several have been written:
// the old output stays, and the list still shows the whole result, kept in a file elsewhere.
TEST(DiskFull, SmallFileSystemKeepsTheOldOutputAndTheListShowsTheWholeResult) {
    struct Case {
        int faces;
        const char* size;
    } cases[] = {{2000, "size=64k"}, {250000, "size=4m"}};  // about 100 KB and 10 MB of output
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string input = dir.file("wall.dxf");
        test::writeFile(input, drawing(c.faces));
        fs::create_directory(dir.path() / "disk");
        test::SmallFileSystem disk(dir.path() / "disk", c.size);
        if (!disk.works())
            GTEST_SKIP() << "mounting a small file system needs privileges this run does not have";
        const std::string output = dir.file("disk/out.dxf");
        test::writeFile(output, kOldOutput);

        DataList list;
        std::string faces;
        Status s = test::runShown(kOptions, input, output, list, faces);
        EXPECT_EQ(s.kind(), Status::Kind::WriteOutput);
        EXPECT_EQ(s.toString(),
                  output + ": writing failed, the file was left as it was: No space left on device");
        EXPECT_EQ(test::readFile(output), kOldOutput);
        EXPECT_EQ(test::readFile(input), drawing(c.faces));
        EXPECT_TRUE(test::temporariesIn(dir.path() / "disk").empty());

        DataList whole;
        std::string wholeFaces;
        ASSERT_TRUE(test::runShown(kOptions, input, dir.file("whole.dxf"), whole, wholeFaces).ok());
        EXPECT_EQ(faces, wholeFaces);
        EXPECT_EQ(list.size(), whole.size()) << c.faces;
        EXPECT_TRUE(list.bytes() == whole.bytes()) << c.faces;
        ASSERT_GT(list.size(), 0u);
        EXPECT_EQ(list.at(list.size() - 1), "EOF");
    }
}

TEST(DiskFull, InputThatIsAlsoTheOutputSurvivesWhole) {
    test::TempDir dir;
    const std::string path = dir.file("wall.dxf");
    test::writeFile(path, drawing());
    // The cleaned drawing is about four fifths of the input; the write fails about half-way.
    test::ChildOutcome done = cleanWithFileSizeLimit(drawing().size() / 2, path, path);
    ASSERT_TRUE(done.finished) << "the child died of signal " << done.signal;
    EXPECT_EQ(done.kind, Status::Kind::WriteOutput);
    EXPECT_EQ(done.text, path + ": writing failed, the file was left as it was: File too large");
    EXPECT_EQ(test::readFile(path), drawing());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"wall.dxf"});
}

// --- A file system that stores no permissions (FAT): the output is written and replaced. ---

TEST(NoPermissions, FatOutputIsWrittenAndReplaced) {
    test::TempDir dir;
    test::FatFileSystem fat(dir.path() / "fat.img", dir.path() / "fat");
    if (!fat.works()) GTEST_SKIP() << fat.reason();
    const std::string input = dir.file("wall.dxf");
    test::writeFile(input, drawing());
    DataList list;
    std::string faces;
    ASSERT_TRUE(test::runShown(kOptions, input, dir.file("expected.dxf"), list, faces).ok());
    const std::string expected = test::readFile(dir.file("expected.dxf"));

    for (const char* old : {"", kOldOutput.c_str()}) {
        const std::string output = dir.file("fat/out.dxf");
        if (*old != '\0') test::writeFile(output, old);
        Status s = test::runShown(kOptions, input, output, list, faces);
        EXPECT_TRUE(s.ok()) << s.toString();
        EXPECT_EQ(test::readFile(output), expected);
        EXPECT_TRUE(test::temporariesIn(dir.path() / "fat").empty());
    }
}

// --- No drawing makes the pass loop: the largest skip on a short file ends with a message. ---

TEST(NoHang, LargestSkipOnAShortFileEnds) {
    test::TempDir dir;
    const std::string input = dir.file("wall.dxf");
    const std::string output = dir.file("out.dxf");
    test::writeFile(input, drawing(1));
    test::writeFile(output, kOldOutput);

    test::ChildOutcome done = test::runInChild({RLIM_INFINITY, 30}, [&] {
        DataList list;
        std::string faces;
        return test::runShown(
            CleanOptions{.removeLines = true, .linesToRemove = "32767", .addExtraFace = false}, input, output,
            list, faces);
    });
    ASSERT_TRUE(done.finished) << (done.signal == SIGALRM
                                       ? "the pass did not end within 30 s"
                                       : "the child died of signal " + std::to_string(done.signal));
    EXPECT_EQ(done.kind, Status::Kind::UnexpectedEnd);
    // The drawing has 28 lines; its 3DFACE is line 16.
    EXPECT_EQ(done.text,
              input + ":28: input ended while dropping the 32767 lines after the 3DFACE at line 16");
    EXPECT_EQ(test::readFile(output), kOldOutput);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out.dxf", "wall.dxf"}));
}

// --- A file that is no drawing (a disk image named by mistake) is refused in bounded memory. ---

TEST(OutOfMemory, HugeLineIsRefusedAndTheOutputStays) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under a memory limit";
#else
    test::TempDir dir;
    const std::string input = dir.file("disk.img");
    const std::string output = dir.file("out.dxf");
    test::writeFile(input, "  0\r\nSECTION\r\n  2\r\n");
    fs::resize_file(input, 1ull << 30);  // then a gigabyte of NUL bytes: one line, never ended
    test::writeFile(output, kOldOutput);

    test::ChildOutcome done = test::runInChild({RLIM_INFINITY, 60, 384u << 20}, [&] {
        DataList list;
        std::string faces;
        return test::runShown(kOptions, input, output, list, faces);
    });
    ASSERT_TRUE(done.finished) << "the child died of signal " << done.signal;
    EXPECT_EQ(done.kind, Status::Kind::NotDxf);
    EXPECT_EQ(done.text, input + ":4: a line longer than 64 MiB: this is not a DXF drawing");
    EXPECT_EQ(test::readFile(output), kOldOutput);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"disk.img", "out.dxf"}));
#endif
}

// The result streams into the output as the input is read, so a result far larger than the
// memory the system gives is cleaned (here in place, over its own input); a drawing that then
// turns out cut short is reported and changes nothing.
TEST(OutOfMemory, ResultLargerThanMemoryIsCleanedOrReported) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under a memory limit";
#else
    for (bool ended : {true, false}) {
        test::TempDir dir;
        const std::string input = dir.file("huge.dxf");
        const std::string output = ended ? input : dir.file("out.dxf");
        {
            std::string lines;
            for (int i = 0; i < (1 << 20); ++i) lines += "  0\r\nLINE\r\n";
            std::ofstream out(input, std::ios::binary);
            out << "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
            for (int i = 0; i < 12; ++i) out << lines;  // 144 MiB of entities
            if (ended) out << "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
        }
        if (!ended) test::writeFile(output, kOldOutput);

        test::ChildOutcome done = test::runInChild({RLIM_INFINITY, 60, 96u << 20},
                                                   [&] { return runPass(kOptions, input, output).status; });
        ASSERT_TRUE(done.finished) << "the child died of signal " << done.signal;
        if (ended) {
            EXPECT_EQ(done.kind, Status::Kind::Ok) << done.text;
            // Each "  0" and "LINE" loses its blanks; the extra face and the closing lines come after.
            const std::uint64_t kept = 12ull * (1 << 20) * 9;
            EXPECT_EQ(fs::file_size(output), 25 + kept + 35);
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"huge.dxf"});
        } else {
            EXPECT_EQ(done.kind, Status::Kind::UnexpectedEnd) << done.text;
            EXPECT_EQ(done.text,
                      input + ":" + std::to_string(4 + 24 * (1 << 20)) +
                          ": input ended inside the ENTITIES section that starts at line 4, before "
                          "its ENDSEC");
            EXPECT_EQ(test::readFile(output), kOldOutput);
            EXPECT_EQ(dir.entries(), (std::vector<std::string>{"huge.dxf", "out.dxf"}));
        }
    }
#endif
}

// Super Clean of a drawing whose model space opens with an INSERT of a block defined after it:
// model space is read a second time once the block is known, not held in memory until then.
TEST(OutOfMemory, ModelSpaceBeforeItsBlocksIsCleanedInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under a memory limit";
#else
    test::TempDir dir;
    const std::string input = dir.file("late.dxf");
    const std::string output = dir.file("out.dxf");
    std::string face = "  0\r\n3DFACE\r\n  8\r\nWALLS\r\n";
    for (const char* code :
         {" 10", " 20", " 30", " 11", " 21", " 31", " 12", " 22", " 32", " 13", " 23", " 33"})
        face += std::string(code) + "\r\n-12345.6789012\r\n";
    const std::size_t faces = (64u << 20) / face.size();
    {
        std::ofstream out(input, std::ios::binary);
        out << "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nINSERT\r\n  8\r\n0\r\n  2\r\nLATE\r\n";
        for (std::size_t i = 0; i < faces; ++i) out << face;
        out << "  0\r\nENDSEC\r\n  0\r\nSECTION\r\n  2\r\nBLOCKS\r\n  0\r\nBLOCK\r\n  2\r\nLATE\r\n"
            << face << "  0\r\nENDBLK\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    }
    test::writeFile(output, kOldOutput);
    CleanOptions options;
    options.superClean = true;
    test::ChildOutcome done = test::runInChild({RLIM_INFINITY, 60, 128u << 20},
                                               [&] { return runPass(options, input, output).status; });
    ASSERT_TRUE(done.finished) << "the child died of signal " << done.signal;
    EXPECT_EQ(done.kind, Status::Kind::Ok) << done.text;
    // The block's face first, where its INSERT stands, then the others; each as 0, 3DFACE and
    // twelve corner groups.
    const std::uint64_t written = 11 + 12 * (4 + 16);
    EXPECT_EQ(fs::file_size(output), 25 + (faces + 1) * written + 35);
#endif
}

// --- The cleaning is interrupted from outside while it writes. ---

// Whether the process has a file open in `folder`: the output's temporary file, named or not
// (an unnamed one shows as "<folder>/#<number> (deleted)").
bool writesInto(pid_t pid, const std::string& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::string to = fs::read_symlink(e.path(), ec).string();
        if (!ec && to.starts_with(folder + "/")) return true;
    }
    return false;
}

bool offersUnnamedFiles(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

class Interrupted : public ::testing::TestWithParam<int> {};

// tidex-clean is stopped by a signal in the middle of writing a large drawing: the old output
// stays as it was and no temporary file is left, for SIGKILL too where the file system gives the
// temporary file no name until it is complete.
TEST_P(Interrupted, OldOutputStaysAndNoTemporaryFileIsLeft) {
    const int signal = GetParam();
    test::TempDir dir;
    fs::create_directory(dir.path() / "in");
    fs::create_directory(dir.path() / "out");
    const std::string input = dir.file("in/wall.dxf");
    const std::string output = dir.file("out/wall.dxf");
    if (signal == SIGKILL && !offersUnnamedFiles(dir.file("out")))
        GTEST_SKIP() << "this file system has no unnamed files, so nothing can take back a killed run's";
    {
        // About 75 MB: the write takes long enough to be caught in the middle.
        std::ofstream out(input, std::ios::binary);
        out << "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
        const std::string face = "  0\r\n3DFACE\r\n  8\r\nL\r\n 10\r\n1.0\r\n 20\r\n2.0\r\n 30\r\n3.0\r\n";
        std::string block;
        for (int i = 0; i < 10000; ++i) block += face;
        for (int i = 0; i < 150; ++i) out << block;
        out << "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    }
    test::writeFile(output, kOldOutput);

    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execl(TIDEX_CLEAN, TIDEX_CLEAN, "--remove-lines", "2", input.c_str(), output.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    bool caught = false;
    for (int i = 0; i < 600000 && !caught; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        caught = writesInto(pid, dir.file("out"));
    }
    if (caught) {
        ::kill(pid, signal);
        ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(caught) << "tidex-clean ended (status " << status
                        << ") before its write could be interrupted";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
        << "tidex-clean did not end by " << strsignal(signal) << " (status " << status << ")";
    EXPECT_EQ(test::readFile(output), kOldOutput);
    EXPECT_EQ(fs::directory_iterator(dir.path() / "out")->path(), output);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "out"), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(BySignal, Interrupted, ::testing::Values(SIGINT, SIGTERM, SIGKILL),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace tidex

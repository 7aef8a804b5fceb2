// SPDX-License-Identifier: MIT
#include "cleaning/output/stream_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace tidex {
namespace {

namespace fs = std::filesystem;

// Lines of many lengths: empty, short, longer than one fixed-size move, and some far longer than
// a buffer, so that lines are cut by the buffers' ends everywhere.
std::vector<std::string> sampleLines(std::size_t bytes) {
    std::vector<std::string> lines;
    std::size_t total = 0;
    for (std::size_t i = 0; total < bytes; ++i) {
        std::size_t len = i % 1000 == 999 ? (3u << 20) + i : (i * 7) % 45;
        lines.push_back(std::string(len, static_cast<char>('a' + i % 26)));
        total += len + 2;
    }
    return lines;
}

struct Written {
    std::string bytes;
    std::vector<std::uint64_t> marks;
    StreamWriter::Outcome outcome;
};

// Writes the lines to a new file in folder, every other run of lines through an Appender.
Written writeLines(const std::string& folder, const std::vector<std::string>& lines,
                   StreamWriter::Mode mode) {
    const std::string path = folder + "/tidex-stream-" + std::to_string(::getpid()) + ".txt";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0) << path;
    Written w;
    {
        StreamWriter out(fd, mode);
        std::string padded;
        for (std::size_t i = 0; i < lines.size();) {
            if (i / 100 % 2 == 0) {
                out.append(lines[i++]);
                continue;
            }
            StreamWriter::Appender fast(out);
            for (std::size_t end = i + 100; i < lines.size() && i < end; ++i) {
                padded = lines[i] + std::string(StreamWriter::kReadAhead, '#');
                fast.appendPadded(std::string_view(padded.data(), lines[i].size()));
            }
            fast.commit();
        }
        EXPECT_EQ(out.lines(), lines.size());
        w.marks = out.takeMarks();
        w.outcome = out.finish();
    }
    ::close(fd);
    w.bytes = test::readFile(path);
    fs::remove(path);
    return w;
}

// Past the page cache on a disk, plain writes on a memory file system that refuses direct ones;
// the file is the same either way, and every 32nd line's mark points at its line.
TEST(StreamWriter, WritesEveryLineWholeDirectOrNot) {
    const std::vector<std::string> lines = sampleLines(30u << 20);  // several buffers and a partial one
    std::string expected;
    std::vector<std::uint64_t> starts;
    for (const auto& l : lines) {
        starts.push_back(expected.size());
        expected += l + "\r\n";
    }
    test::TempDir disk;
    std::vector<std::string> folders = {disk.path().string()};
    if (fs::is_directory("/dev/shm")) folders.push_back("/dev/shm");
    for (const std::string& folder : folders) {
        for (bool direct : {true, false}) {
            Written w = writeLines(folder, lines, {.direct = direct, .sync = true, .marks = true});
            EXPECT_EQ(w.outcome.error, 0) << folder;
            EXPECT_TRUE(w.outcome.complete);
            EXPECT_EQ(w.outcome.bytes, expected.size());
            EXPECT_TRUE(w.bytes == expected) << folder << (direct ? " direct" : " plain");
            ASSERT_EQ(w.marks.size(), (lines.size() + 31) / 32);
            for (std::size_t k = 0; k < w.marks.size(); ++k) ASSERT_EQ(w.marks[k], starts[32 * k]) << k;
        }
    }
}

// A file that stops taking bytes part-way: the first refusal is reported; with a fallback the
// bytes go on there, the ones already written copied first, so the fallback holds them all.
TEST(StreamWriter, ARefusedWriteIsReportedAndTheFallbackGetsEveryByte) {
    test::TempDir dir;
    const std::vector<std::string> lines = sampleLines(20u << 20);
    std::string expected;
    for (const auto& l : lines) expected += l + "\r\n";

    for (bool withFallback : {false, true}) {
        const std::string path = dir.file("full.txt");
        const std::string elsewhere = dir.file("elsewhere.txt");
        pid_t pid = ::fork();
        if (pid == 0) {
            // The file-size limit stands for a full disk; the fallback's disk is not full, so the
            // limit is lifted when the writer switches to it.
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit rl{5u << 20, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &rl);
            int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
            StreamWriter::Fallback fallback;
            if (withFallback)
                fallback = [&] {
                    rlimit none{RLIM_INFINITY, RLIM_INFINITY};
                    ::setrlimit(RLIMIT_FSIZE, &none);
                    return ::open(elsewhere.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
                };
            StreamWriter out(fd, {.direct = true, .sync = true}, fallback);
            for (const auto& l : lines) out.append(l);
            StreamWriter::Outcome o = out.finish();
            bool wanted = o.error == EFBIG && o.complete == withFallback && o.bytes == expected.size();
            ::_exit(wanted ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << withFallback;
        EXPECT_EQ(WEXITSTATUS(status), 0) << withFallback;
        const std::string first = test::readFile(path);
        EXPECT_EQ(first.size(), 5u << 20);
        EXPECT_TRUE(expected.starts_with(first));
        if (withFallback) {
            EXPECT_TRUE(test::readFile(elsewhere) == expected);
        }
    }
}

// Blocks cleaned on other threads mark their own lines 0, 32, 64 ... and the writer takes their
// marks as they are, in runs: wherever a block starts and whatever comes between blocks, the
// list finds every line through them.
TEST(StreamWriter, TakesTheMarksOfBlocksWhereverTheyStart) {
    // A piece is lines appended one by one (block false) or the lines of a block.
    struct Piece {
        bool block;
        std::size_t lines;
    };
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
    };
    const Case cases[] = {
        {"a block at a 32nd line", {{false, 32}, {true, 100}, {false, 10}}},
        {"a block after the three leading lines", {{false, 3}, {true, 100}, {false, 40}}},
        {"blocks back to back", {{false, 3}, {true, 50}, {true, 7}, {true, 64}, {true, 1}, {false, 5}}},
        {"a few lines between blocks, short of the next 32nd",
         {{false, 3}, {true, 40}, {false, 5}, {true, 40}, {false, 70}}},
        {"lines between blocks past the next 32nd", {{false, 3}, {true, 40}, {false, 60}, {true, 33}}},
        {"a block that ends at a 32nd line", {{false, 5}, {true, 27}, {false, 40}}},
        {"an empty block", {{false, 3}, {true, 0}, {false, 40}, {true, 0}}},
        {"a block first and last", {{true, 45}, {false, 2}, {true, 90}}},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("marked.txt");
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        std::vector<std::string> lines;
        StreamWriter out(fd, {.direct = false, .sync = false, .marks = true});
        StreamWriter block(-1, {.direct = false, .sync = false, .marks = true, .memory = 1u << 16});
        for (const Piece& piece : c.pieces) {
            block.restart();
            for (std::size_t i = 0; i < piece.lines; ++i) {
                lines.push_back(std::to_string(lines.size()) + std::string(lines.size() * 7 % 23, '-'));
                (piece.block ? block : out).append(lines.back());
            }
            if (piece.block) {
                const std::string_view bytes = block.memoryLines();
                out.appendMarkedLines(bytes.data(), bytes.size(), block.lines(), block.memoryMarks());
            }
        }
        ASSERT_EQ(out.lines(), lines.size());
        std::vector<std::uint64_t> marks = out.takeMarks();
        std::vector<DataList::MarkRun> runs = out.takeMarkRuns();
        const StreamWriter::Outcome done = out.finish();
        ASSERT_TRUE(done.complete);
        DataList list;
        ASSERT_TRUE(list.showFile(fd, done.bytes, lines.size(), std::move(marks), std::move(runs)));
        for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(list.at(i), lines[i]) << "line " << i;
    }
}

}  // namespace
}  // namespace tidex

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
        w.outcome = out.finish();
    }
    ::close(fd);
    w.bytes = test::readFile(path);
    fs::remove(path);
    return w;
}

// Past the page cache on a disk, plain writes on a memory file system that refuses direct ones;
// the file is the same either way.
TEST(StreamWriter, WritesEveryLineWholeDirectOrNot) {
    const std::vector<std::string> lines = sampleLines(30u << 20);  // several buffers and a partial one
    std::string expected;
    for (const auto& l : lines) expected += l + "\r\n";
    test::TempDir disk;
    std::vector<std::string> folders = {disk.path().string()};
    if (fs::is_directory("/dev/shm")) folders.push_back("/dev/shm");
    for (const std::string& folder : folders) {
        for (bool direct : {true, false}) {
            Written w = writeLines(folder, lines, {.direct = direct, .sync = true});
            EXPECT_EQ(w.outcome.error, 0) << folder;
            EXPECT_TRUE(w.outcome.complete);
            EXPECT_EQ(w.outcome.bytes, expected.size());
            EXPECT_TRUE(w.bytes == expected) << folder << (direct ? " direct" : " plain");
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

}  // namespace
}  // namespace tidex

// SPDX-License-Identifier: MIT
#pragma once

// Standard input as a real pipe (or a stream socket) that a thread of the test fills, for the
// cleanings that read a stream.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/seen_cleaning.h"

namespace tidex::test {

// Standard input, for as long as this lives, is a pipe that a thread fills with the bytes given.
class FedInput {
  public:
    struct Feed {
        std::size_t piece = 0;               // written in pieces of this many bytes, where not 0
        std::chrono::microseconds pause{0};  // after each piece
        // A stream socket instead of a pipe, whose reading fails once the bytes are read: the
        // writer closes it with a byte sent to it still unread.
        bool failAtEnd = false;
        std::size_t holdAfter = 0;  // the writer stops after this many bytes until release()
    };

    FedInput(std::string bytes, Feed feed) : bytes_(std::move(bytes)), feed_(feed) {
        std::signal(SIGPIPE, SIG_IGN);  // a cleaning that fails reads no further
        int fds[2];
        if (feed.failAtEnd) {
            EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
            EXPECT_EQ(::write(fds[0], "x", 1), 1);
        } else {
            EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        }
        saved_ = ::dup(STDIN_FILENO);
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
        writer_ = std::thread([this, fd = fds[1]] {
            std::size_t done = 0;
            while (done < bytes_.size()) {
                if (feed_.holdAfter != 0 && done >= feed_.holdAfter)
                    while (!released_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::size_t n = feed_.piece != 0 ? feed_.piece : bytes_.size() - done;
                if (feed_.holdAfter > done) n = std::min(n, feed_.holdAfter - done);
                const ssize_t w = ::write(fd, bytes_.data() + done, std::min(n, bytes_.size() - done));
                if (w <= 0) break;
                done += static_cast<std::size_t>(w);
                if (feed_.pause.count() != 0) std::this_thread::sleep_for(feed_.pause);
            }
            ::close(fd);
        });
    }
    FedInput(const FedInput&) = delete;
    FedInput& operator=(const FedInput&) = delete;
    ~FedInput() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
        release();
        writer_.join();
    }
    void release() { released_ = true; }

  private:
    const std::string bytes_;
    const Feed feed_;
    int saved_ = -1;
    std::atomic<bool> released_{false};
    std::thread writer_;
};

// A drawing coming through a pipe, in blocks of `block` bytes (0: the usual size).
struct StreamCase {
    const char* name;
    std::string drawing;
    std::size_t block;
    FedInput::Feed feed;
};
// The ways a stream of `drawing` comes that the cleanings in blocks must not tell from each other:
// shorter than two blocks, whole or in pieces, in small writes, with pauses between the writes.
inline std::vector<StreamCase> waysAStreamComes(const std::string& drawing) {
    using namespace std::chrono_literals;
    return {
        {"ShorterThanTwoBlocks", drawing, 0, {}},
        {"ShorterThanTwoBlocksInPieces", drawing, drawing.size() / 2 + 1, {.piece = 333}},
        {"InPiecesOf13Bytes", drawing, 97, {.piece = 13}},
        {"InPiecesWithPauses", drawing, 1000, {.piece = 700, .pause = 1ms}},
        {"InPiecesLongerThanABlockWithPauses", drawing, 61, {.piece = 5000, .pause = 2ms}},
    };
}

// `drawing` cleaned from standard input, a pipe fed as `feed` says, as seenCleaning() sees it.
inline SeenCleaning streamedCleaning(const CleanOptions& options, const std::string& drawing,
                                     const TempDir& dir, bool list, FedInput::Feed feed = {},
                                     const CleanHooks& hooks = {}) {
    FedInput input(drawing, feed);
    return seenCleaning(options, kStandardInputName, dir, list, hooks, {.input = true});
}

// A stream's size is not known: progress rises by steps to what was read, with size 0, as on one
// thread; a cancel half way through leaves the old output and no temporary file, and one while
// the stream is silent stops a cleaning in blocks then and there.
// Super Clean stops reading at the EOF pair (toTheEnd false): its last report is then that of
// the last step before it.
inline void expectStreamProgressAndCancel(const CleanOptions& options, const std::string& drawing,
                                          const TempDir& dir, bool toTheEnd = true) {
    std::vector<std::uint64_t> reports;
    CleanHooks hooks;
    hooks.progress = [&](std::uint64_t read, std::uint64_t size) {
        EXPECT_EQ(size, 0u);
        reports.push_back(read);
    };
    EXPECT_TRUE(streamedCleaning(options, drawing, dir, false, {}, hooks).counted);
    ASSERT_GE(reports.size(), 4u);
    for (std::size_t i = 0; i + 2 < reports.size(); ++i)
        EXPECT_GE(reports[i + 1], reports[i] + kProgressStep);
    if (toTheEnd) {
        EXPECT_EQ(reports.back(), drawing.size());
    } else {
        EXPECT_LE(reports.back(), drawing.size());
        EXPECT_GT(reports.back() + 2 * kProgressStep, drawing.size());
    }

    std::atomic<bool> cancel{false};
    std::uint64_t after = 0;
    hooks.cancel = &cancel;
    hooks.progress = [&](std::uint64_t read, std::uint64_t) {
        if (cancel) ++after;
        if (read >= drawing.size() / 2) cancel = true;
    };
    SeenCleaning s = streamedCleaning(options, drawing, dir, true, {}, hooks);
    EXPECT_EQ(s.status, std::string(kStandardInputName) + ": cleaning cancelled");
    EXPECT_EQ(s.file, "old output");
    EXPECT_EQ(after, 0u) << "the cleaning went on after it was asked to stop";

    // One thread waits in its reading for the stream's next bytes; the threads of the blocks
    // look at the cancel meanwhile.
    if (options.threads == 1) return;
    cancel = false;
    hooks.progress = {};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    s = streamedCleaning(options, drawing, dir, true, {.holdAfter = drawing.size() / 3}, hooks);
    stopper.join();
    EXPECT_EQ(s.status, std::string(kStandardInputName) + ": cleaning cancelled")
        << "while the stream is silent";
    EXPECT_EQ(s.file, "old output");
}

}  // namespace tidex::test

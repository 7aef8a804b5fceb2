// SPDX-License-Identifier: MIT
#pragma once

// A drawing that arrives slowly through a named pipe, as from a slow disk or a network share: a
// cleaning of it goes on until the test lets the drawing end, so a test can look at the window
// while the cleaning runs, cancel it or close the window meanwhile.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

namespace tidex::test {

class SlowDrawing {
  public:
    // Makes the pipe at path; a writer waits for the cleaning to open it, sends the head of the
    // drawing, then a few faces every millisecond until finish() or until the reader is gone.
    explicit SlowDrawing(std::string path) : path_(std::move(path)) {
        // A reader that stops early must not end the test with SIGPIPE; the writer sees EPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        if (::mkfifo(path_.c_str(), 0600) != 0) std::abort();
        writer_ = std::thread([this] { write(); });
    }
    ~SlowDrawing() {
        stop_ = true;
        writer_.join();
        ::unlink(path_.c_str());
    }
    SlowDrawing(const SlowDrawing&) = delete;
    SlowDrawing& operator=(const SlowDrawing&) = delete;

    // Sends the end of the drawing and closes the pipe: the cleaning can then finish.
    void finish() { finish_ = true; }
    // Whether a reader has opened the pipe; the faces sent so far.
    bool opened() const { return opened_; }
    int faces() const { return faces_; }
    // Whether the writer is done: it sent the end, or the reader went away.
    bool ended() const { return ended_; }

  private:
    static constexpr const char* kHead = "0\r\nSECTION\r\n2\r\nENTITIES\r\n";
    static constexpr const char* kFace = "0\r\n3DFACE\r\n8\r\nL\r\n10\r\n0.0\r\n20\r\n0.0\r\n30\r\n0.0\r\n";
    static constexpr const char* kTail = "0\r\nENDSEC\r\n0\r\nEOF\r\n";

    void write() {
        int fd = -1;
        // Without a reader, opening for writing fails with ENXIO rather than waiting.
        while (!stop_ && (fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        opened_ = true;
        bool ok = send(fd, kHead);
        while (ok && !stop_ && !finish_) {
            for (int i = 0; ok && i < 8; ++i) {
                ok = send(fd, kFace);
                if (ok) ++faces_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (ok && finish_) send(fd, kTail);
        ::close(fd);
        ended_ = true;
    }
    static bool send(int fd, const std::string& text) {
        return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    std::string path_;
    std::thread writer_;
    std::atomic<bool> stop_{false}, finish_{false}, opened_{false}, ended_{false};
    std::atomic<int> faces_{0};
};

}  // namespace tidex::test

// SPDX-License-Identifier: MIT
#pragma once

// A named pipe that nobody writes to, in the place of a drawing or a settings file. Opening one
// for reading the ordinary way waits for a writer for good; so that a program that does so fails
// its test instead of hanging it, the pipe is opened for writing once, and closed, after a few
// seconds (from a thread of its own, for a reader stuck on the test's own thread) and when it
// goes: that lets a reader still waiting in open() go on, and see an empty file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace tidex::test {

class IdlePipe {
  public:
    explicit IdlePipe(std::string path, std::chrono::seconds patience = std::chrono::seconds(10))
        : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) std::abort();
        guard_ = std::thread([this, patience] {
            std::unique_lock lock(mutex_);
            if (!stop_.wait_for(lock, patience, [this] { return gone_; })) release();
        });
    }
    ~IdlePipe() {
        {
            std::lock_guard lock(mutex_);
            gone_ = true;
        }
        stop_.notify_one();
        guard_.join();
        release();
        ::unlink(path_.c_str());
    }
    IdlePipe(const IdlePipe&) = delete;
    IdlePipe& operator=(const IdlePipe&) = delete;

    // Lets a reader waiting in open() go on; true when one was waiting.
    bool release() const {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool gone_ = false;
    std::thread guard_;
};

}  // namespace tidex::test

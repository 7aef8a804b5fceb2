// SPDX-License-Identifier: MIT
#pragma once

// Files that are no files, in the place of a drawing or a settings file.
//
// A named pipe that nobody writes to: opening one for reading the ordinary way waits for a writer
// for good. So that a program that does so fails its test instead of hanging it, the pipe is
// opened for writing once, and closed, after a few seconds (from a thread of its own, for a reader
// stuck on the test's own thread) and when it goes: that lets a reader still waiting in open() go
// on, and see an empty file.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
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

// A socket file at path, bound and left so; closed (the file stays) when it goes.
class SocketFile {
  public:
    explicit SocketFile(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd_ < 0 || path.size() >= sizeof(address.sun_path)) std::abort();
        std::memcpy(address.sun_path, path.data(), path.size());
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) std::abort();
    }
    ~SocketFile() { ::close(fd_); }
    SocketFile(const SocketFile&) = delete;
    SocketFile& operator=(const SocketFile&) = delete;

  private:
    int fd_;
};

}  // namespace tidex::test

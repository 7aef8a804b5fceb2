#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cleaning/status.h"

namespace tidex {

// Writes a file so that the target is replaced only by a complete new one: the bytes go to a
// temporary file beside the target, which commit() flushes, syncs and renames over it. Until
// then the target keeps its old content; a failure, or destruction without commit(), removes
// the temporary file. Writing beside the target keeps the rename on one file system, and lets
// a cleaning whose output is its own input read the old file to the end first.
class SafeOutputFile {
  public:
    SafeOutputFile() = default;
    SafeOutputFile(const SafeOutputFile&) = delete;
    SafeOutputFile& operator=(const SafeOutputFile&) = delete;
    ~SafeOutputFile();

    Status open(const std::string& target);
    Status write(std::string_view bytes);
    Status commit();
    // Removes the temporary file; the target stays as it was.
    void abandon();

  private:
    Status flushBuffer();
    Status writeDirect(std::string_view& bytes);
    Status fail(Status::Kind kind, const std::string& what, int errorNumber);
    Status refuse(const std::string& why) const;

    std::string target_;    // as the caller named it, for messages
    std::string destPath_;  // the file really replaced (a link's target)
    std::string tempPath_;
    std::string buffer_;
    int fd_ = -1;
    std::uint64_t offset_ = 0;  // bytes written to the file so far
};

}  // namespace tidex

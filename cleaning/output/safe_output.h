// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "cleaning/status.h"

namespace tidex {

// Writes a file so that the target is replaced only by a complete new one: the bytes go to a
// temporary file beside the target, which commit() flushes, syncs and renames over it. Until
// then the target keeps its old content; a failure, or destruction without commit(), removes
// the temporary file. Writing beside the target keeps the rename on one file system, and lets
// a cleaning whose output is its own input read the old file to the end first.
//
// Where the file system allows, the temporary file has no name until commit(), so a run that is
// killed leaves nothing behind; elsewhere it gets a short hidden name that failures and the usual
// ending signals remove. open() refuses what a careful copy would refuse: a file the user may
// not write, a link another user planted in a shared folder, a link that leads nowhere. The new
// file keeps the old one's owner, group, permissions, ACL and extended attributes as far as the
// system allows, and never ends up open to more people than the old one was.
class SafeOutputFile {
  public:
    SafeOutputFile() = default;
    SafeOutputFile(const SafeOutputFile&) = delete;
    SafeOutputFile& operator=(const SafeOutputFile&) = delete;
    ~SafeOutputFile();

    Status open(const std::string& target);
    // Writes bytes as they come; a cleaning's large output goes through a StreamWriter instead.
    Status write(std::string_view bytes);
    Status commit();
    // Removes the temporary file; the target stays as it was.
    void abandon();
    // The temporary file, open for reading and writing; -1 when nothing is open. A StreamWriter
    // writes the cleaning's lines to it between open() and commit().
    int fd() const { return fd_; }
    // Such a writer's write failed with errorNumber: abandons the file, and says so as write() would.
    Status writeFailed(int errorNumber);

  private:
    Status fail(Status::Kind kind, const std::string& what, int errorNumber);
    Status refuse(const std::string& why) const;
    Status followLink(struct stat& st);
    Status openFolder();
    Status checkWritable(const struct stat& st, int& writable);
    Status createTemporary(bool replacing);
    Status keepAttributes(int from, const struct stat& st);
    Status nameTemporary();
    std::string shownFolder() const;

    std::string target_;    // as the caller named it, for messages
    std::string folder_;    // the folder of the file really replaced (a link's target's)
    std::string name_;      // that file's name in it
    int folderFd_ = -1;     // folder_, opened once so a renamed path cannot redirect us later
    std::string tempName_;  // the temporary file's name in folder_, while it has one
    int ticket_ = -1;       // its place among the files a signal removes
    bool unnamed_ = false;  // the temporary file has no name yet
    bool replacing_ = false;
    int fd_ = -1;
    std::uint64_t offset_ = 0;  // bytes written to the file so far
};

}  // namespace tidex

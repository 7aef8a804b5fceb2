// SPDX-License-Identifier: MIT
#pragma once

// Means of making a file system fail on purpose, chosen so that they hold when the tests run as
// root (where permission bits stop nothing): a file-size limit in a child process, a folder
// marked immutable, and a child that gives up root to act as the user nobody.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cleaning/status.h"

namespace tidex::test {

// What a child process reported: its Status as kind and text, or how it died.
struct ChildOutcome {
    bool finished = false;  // exited normally and reported
    int signal = 0;         // the signal that ended it, if one did
    Status::Kind kind = Status::Kind::Ok;
    std::string text;  // Status::toString()
};

struct ChildLimits {
    rlim_t fileSize = RLIM_INFINITY;      // no file the child writes may grow past this
    unsigned seconds = 0;                 // killed by SIGALRM after this long (0: no limit)
    rlim_t addressSpace = RLIM_INFINITY;  // the child's memory, mapped files included
    bool asNobody = false;                // the child runs as the user nobody (see canActAsNobody)
};

// The user and group an unprivileged child runs as.
struct Nobody {
    uid_t uid = 65534;
    gid_t gid = 65534;
};
inline Nobody nobody() {
    Nobody who;
    if (const passwd* pw = ::getpwnam("nobody"); pw != nullptr) {
        who.uid = pw->pw_uid;
        who.gid = pw->pw_gid;
    }
    return who;
}

// Permissions stop nothing for root, so tests of them run a child as nobody; only root can start one.
inline bool canActAsNobody() {
    return ::geteuid() == 0 && ::getpwnam("nobody") != nullptr;
}
inline constexpr const char* kNeedsRoot =
    "acting as another user (nobody) needs root, which this run does not have";

// Lets nobody reach a test folder (made private by mkdtemp) and everything in it owned by root;
// false when a folder above it (a private TMPDIR, say) keeps nobody out all the same.
inline bool openToNobody(const std::filesystem::path& folder) {
    if (::chmod(folder.c_str(), 0755) != 0) return false;
    for (std::filesystem::path p = folder.parent_path(); !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
        if (p == p.root_path()) break;
    }
    return true;
}
inline constexpr const char* kNobodyLockedOut = "the test folder's parents do not let the user nobody in";

// Runs work in a forked child under the limits. SIGXFSZ is ignored there, so a write past the
// file-size limit fails with EFBIG, as a full disk makes it fail, instead of killing the child.
inline ChildOutcome runInChild(const ChildLimits& limits, const std::function<Status()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit rl{limits.fileSize, limits.fileSize};
        if (limits.fileSize != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(3);
        rlimit as{limits.addressSpace, limits.addressSpace};
        if (limits.addressSpace != RLIM_INFINITY && ::setrlimit(RLIMIT_AS, &as) != 0) ::_exit(3);
        if (limits.seconds != 0) ::alarm(limits.seconds);
        if (limits.asNobody) {
            Nobody who = nobody();
            if (::setgroups(0, nullptr) != 0 || ::setresgid(who.gid, who.gid, who.gid) != 0 ||
                ::setresuid(who.uid, who.uid, who.uid) != 0)
                ::_exit(3);
        }
        Status s = work();
        std::string report(1, static_cast<char>(s.kind()));
        report += s.toString();
        std::size_t done = 0;
        while (done < report.size()) {
            ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
            if (n <= 0) ::_exit(4);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildOutcome outcome;
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !report.empty()) {
        outcome.finished = true;
        outcome.kind = static_cast<Status::Kind>(report[0]);
        outcome.text = report.substr(1);
    }
    return outcome;
}

// Files named like SafeOutputFile's temporaries (".<name>.tidex-XXXXXX") left in a folder.
inline std::vector<std::string> temporariesIn(const std::filesystem::path& folder) {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        if (name.size() > 1 && name[0] == '.' && name.find(".tidex-") != std::string::npos)
            left.push_back(name);
    }
    return left;
}

// Makes a folder refuse new files and renames into it. The immutable flag holds for root too;
// where it is not allowed (no CAP_LINUX_IMMUTABLE, or a file system without it) a read-only mode
// does the same for any other user. Each is checked by trying to create a file.
class UnwritableFolder {
  public:
    explicit UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        if (setImmutable(true) && refuses()) {
            means_ = "immutable flag";
            return;
        }
        setImmutable(false);
        if (::geteuid() != 0 && ::chmod(folder_.c_str(), 0555) == 0 && refuses()) {
            means_ = "read-only mode";
            chmodded_ = true;
            return;
        }
        if (::geteuid() != 0) ::chmod(folder_.c_str(), 0755);
    }
    ~UnwritableFolder() {
        if (means_ == std::string("immutable flag")) setImmutable(false);
        if (chmodded_) ::chmod(folder_.c_str(), 0755);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    bool works() const { return means_ != nullptr; }
    const char* means() const { return means_ == nullptr ? "none" : means_; }
    // The reason the system gives for a refused new file.
    int refusal() const { return refusal_; }

  private:
    bool setImmutable(bool on) {
        int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }
    bool refuses() {
        std::string probe = (folder_ / ".probe").string();
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
            return false;
        }
        refusal_ = errno;
        return true;
    }

    std::filesystem::path folder_;
    const char* means_ = nullptr;
    bool chmodded_ = false;
    int refusal_ = 0;
};

// A file system of a few pages mounted on an empty folder, so writes fail as on a full disk
// (ENOSPC). Mounting needs privileges; works() tells whether this machine gave them.
class SmallFileSystem {
  public:
    explicit SmallFileSystem(std::filesystem::path folder, const char* size = "size=64k")
        : folder_(std::move(folder)) {
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool works() const { return mounted_; }

  private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

// A FAT file system, which stores no owners or permissions, made in an image file and mounted on
// an empty folder: by the kernel's vfat driver over a loop device, or else by the FUSE driver
// fusefat. Needs root and dosfstools; works() tells whether either driver mounted it, reason() why not.
class FatFileSystem {
  public:
    FatFileSystem(const std::filesystem::path& image, std::filesystem::path folder)
        : folder_(std::move(folder)) {
        const std::string quiet = " >/dev/null 2>&1";
        const std::string img = "'" + image.string() + "'", dir = "'" + folder_.string() + "'";
        if (::geteuid() != 0) {
            reason_ = "mounting a FAT image needs root, which this run does not have";
            return;
        }
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
        if (std::system(("PATH=$PATH:/usr/sbin:/sbin mkfs.vfat -C " + img + " 8192" + quiet).c_str()) != 0) {
            reason_ = "mkfs.vfat (Debian package dosfstools) could not make a FAT image";
            return;
        }
        if (std::system(("mount -t vfat -o loop " + img + " " + dir + quiet).c_str()) == 0) {
            mounted_ = true;
            return;
        }
        if (std::system(("fusefat -o rw+ " + img + " " + dir + quiet).c_str()) == 0) {
            mounted_ = true;
            return;
        }
        reason_ =
            "this kernel cannot mount vfat from a loop image, and fusefat (Debian package fusefat) could "
            "not mount it either (it needs /dev/fuse)";
    }
    ~FatFileSystem() {
        if (mounted_ && ::umount2(folder_.c_str(), 0) != 0) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    FatFileSystem(const FatFileSystem&) = delete;
    FatFileSystem& operator=(const FatFileSystem&) = delete;

    bool works() const { return mounted_; }
    const std::string& reason() const { return reason_; }

  private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace tidex::test

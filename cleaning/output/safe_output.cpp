// SPDX-License-Identifier: MIT
#include "cleaning/output/safe_output.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "cleaning/output/interrupt_cleanup.h"
#include "cleaning/system_calls.h"

namespace tidex {
namespace {

std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes all of bytes at the file's position, at most perCall bytes per call; the error number of a
// failed call, 0 when everything was written.
int writeAll(int fd, std::string_view bytes, std::size_t perCall, std::uint64_t& offset) {
    while (!bytes.empty()) {
        std::size_t size = bytes.size() < perCall ? bytes.size() : perCall;
        const ssize_t n = retryInterrupted([&] { return ::write(fd, bytes.data(), size); });
        if (n < 0) return errno;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return 0;
}

constexpr const char* kWriteFailed = "writing failed, the file was left as it was";

std::string procPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The path of an open file as the kernel resolved it; false when /proc cannot tell.
bool kernelPath(int fd, std::string& path) {
    std::string buffer(PATH_MAX + 1, '\0');
    ssize_t n = ::readlink(procPath(fd).c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size() || buffer[0] != '/') return false;
    buffer.resize(static_cast<std::size_t>(n));
    path = std::move(buffer);
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A short name, so that a target of the longest name the file system takes still gets one.
std::string temporaryName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())
                                                                            << 32};
    std::string name = ".tidex-";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

// The permission bits of the owning group that an access ACL really grants (its group entry
// under its mask), or -1 when the ACL cannot be read. Linux stores the ACL as a version word
// followed by entries of tag, permissions and id, little-endian.
int aclGroupBits(const std::string& acl) {
    constexpr std::uint16_t kGroupObj = 0x04, kMask = 0x10;
    if (acl.size() < 4 || (acl.size() - 4) % 8 != 0) return -1;
    auto word = [&](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(acl[at]) |
                                          static_cast<unsigned char>(acl[at + 1]) << 8);
    };
    int group = -1, mask = 07;
    for (std::size_t at = 4; at < acl.size(); at += 8) {
        if (word(at) == kGroupObj) group = word(at + 2) & 07;
        if (word(at) == kMask) mask = word(at + 2) & 07;
    }
    return group < 0 ? -1 : (group & mask);
}

bool readAttribute(int fd, const char* name, std::string& value) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0) return false;
        value.assign(static_cast<std::size_t>(size), '\0');
        ssize_t n = ::fgetxattr(fd, name, value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<std::size_t>(n));
            return true;
        }
        if (errno != ERANGE) return false;  // ERANGE: it grew in between
    }
    return false;
}

std::vector<std::string> attributeNames(int fd) {
    std::vector<std::string> names;
    std::string list;
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0) return names;
        list.assign(static_cast<std::size_t>(size), '\0');
        ssize_t n = ::flistxattr(fd, list.data(), list.size());
        if (n >= 0) {
            list.resize(static_cast<std::size_t>(n));
            break;
        }
        if (errno != ERANGE) return names;
        list.clear();
    }
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = list.find('\0', at);
        if (end == std::string::npos) end = list.size();
        if (end > at) names.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

constexpr const char* kAccessAcl = "system.posix_acl_access";

// FAT and exFAT store no owners or permissions: every file shows those the mount gives them all.
// Their kernel drivers refuse a change with EPERM, FUSE drivers and some network file systems with
// ENOSYS or EOPNOTSUPP; EPERM counts only on the former, as elsewhere it is a real refusal.
bool cannotStoreModes(int fd, int errorNumber) {
    if (errorNumber == ENOSYS || errorNumber == EOPNOTSUPP) return true;
    struct statfs fs {};
    return errorNumber == EPERM && ::fstatfs(fd, &fs) == 0 &&
           (fs.f_type == MSDOS_SUPER_MAGIC || fs.f_type == EXFAT_SUPER_MAGIC);
}

}  // namespace

SafeOutputFile::~SafeOutputFile() {
    abandon();
}

void SafeOutputFile::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempName_.empty()) ::unlinkat(folderFd_, tempName_.c_str(), 0);
    tempName_.clear();
    forgetTemporary(ticket_);
    ticket_ = -1;
    if (folderFd_ >= 0) ::close(folderFd_);
    folderFd_ = -1;
    unnamed_ = false;
    replacing_ = false;
    offset_ = 0;
}

Status SafeOutputFile::fail(Status::Kind kind, const std::string& what, int errorNumber) {
    abandon();
    return Status::error(kind, target_, what + ": " + systemReason(errorNumber));
}

// Every refusal before the temporary file exists reads "<target>: cannot be written: <why>".
Status SafeOutputFile::refuse(const std::string& why) const {
    return Status::error(Status::Kind::OpenOutput, target_, "cannot be written: " + why);
}

// The folder as messages name it: "." says nothing in a window, the current folder's path does.
std::string SafeOutputFile::shownFolder() const {
    if (folder_ != ".") return shownFileName(folder_);
    char here[PATH_MAX];
    return shownFileName(::getcwd(here, sizeof here) != nullptr ? std::string(here) : folder_);
}

// The kernel follows the link, as it would for any program opening the file, so its own checks
// apply; the file it reached is the one replaced, in its own folder, and the link stays a link.
// A link that another user put in a sticky world-writable folder (such as /tmp) is not followed
// even where the kernel is set to allow it: it could point anywhere the victim may write.
Status SafeOutputFile::followLink(struct stat& st) {
    // Every link on the way counts: the user's own link may lead to one planted in /tmp.
    std::string link = target_;
    struct stat linkStat = st;
    for (int hop = 0; hop < 40 && S_ISLNK(linkStat.st_mode); ++hop) {
        std::string linkFolder = folderOf(link);
        struct stat folderStat {};
        if (::stat(linkFolder.c_str(), &folderStat) == 0 && (folderStat.st_mode & S_ISVTX) != 0 &&
            (folderStat.st_mode & S_IWOTH) != 0 && linkStat.st_uid != ::geteuid() &&
            linkStat.st_uid != folderStat.st_uid)
            return refuse((hop == 0 ? "it is a link" : "it leads to " + shownFileName(link) + ", a link") +
                          " another user put in the shared folder " +
                          (hop == 0 ? shownFolder() : shownFileName(linkFolder)) +
                          ", and such links are not followed");
        char to[PATH_MAX];
        ssize_t n = ::readlink(link.c_str(), to, sizeof to - 1);
        if (n <= 0) break;
        std::string next(to, static_cast<std::size_t>(n));
        link = next[0] == '/' ? next : linkFolder + "/" + next;
        if (::lstat(link.c_str(), &linkStat) != 0) break;
    }

    int file = ::open(target_.c_str(), O_PATH | O_CLOEXEC);
    if (file < 0) {
        int e = errno;
        if (e == ELOOP) return refuse("it is a link that leads round in a loop");
        if (e == ENOENT) {
            char to[PATH_MAX];
            ssize_t n = ::readlink(target_.c_str(), to, sizeof to - 1);
            std::string where = n > 0 ? std::string(to, static_cast<std::size_t>(n)) : "a file";
            return refuse("it is a link to " + (n > 0 ? shownFileName(where) : where) +
                          ", which does not exist");
        }
        return refuse(systemReason(e));
    }
    std::string real;
    bool known = kernelPath(file, real);
    int e = ::fstat(file, &st) == 0 ? 0 : errno;
    ::close(file);
    if (e != 0) return refuse(systemReason(e));
    if (!known) {
        char resolved[PATH_MAX];
        if (::realpath(target_.c_str(), resolved) == nullptr) return refuse(systemReason(errno));
        real = resolved;
    }
    folder_ = folderOf(real);
    name_ = nameOf(real);
    return {};
}

Status SafeOutputFile::openFolder() {
    struct stat folderStat {};
    if (::stat(folder_.c_str(), &folderStat) != 0) {
        int e = errno;
        return refuse("its folder " + shownFolder() +
                      (e == ENOENT ? " does not exist" : ": " + systemReason(e)));
    }
    if (!S_ISDIR(folderStat.st_mode)) return refuse(shownFolder() + " is not a folder");
    // Read access lets commit() sync the folder; a folder one may only write and search still works.
    folderFd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0 && errno == EACCES)
        folderFd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) {
        int e = errno;
        return refuse("its folder " + shownFolder() + ": " + systemReason(e));
    }
    return {};
}

// The kernel decides whether the user may write the file (mode, ACL, capabilities, read-only
// mounts, immutable files): a file one could not open for writing is not replaced either, though
// the folder would allow it, as a careful copy refuses too. Leaves the file open in `writable`.
Status SafeOutputFile::checkWritable(const struct stat& st, int& writable) {
    writable = ::openat(folderFd_, name_.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (writable < 0) {
        int e = errno;
        if (e == EACCES)
            return refuse(st.st_uid == ::geteuid() ? "it is read-only" : "it is not yours to write");
        if (e == ELOOP) return refuse("it changed while it was being opened");
        return refuse(systemReason(e));
    }
    struct stat now {};
    if (::fstat(writable, &now) != 0 || !sameFile(now, st))
        return refuse("it changed while it was being opened");
    return {};
}

Status SafeOutputFile::createTemporary(bool replacing) {
    // A new file gets what the user's umask (or the folder's default ACL) allows; a replaced one
    // starts private and is given the old file's permissions right after.
    mode_t mode = replacing ? 0600 : 0666;
    auto folderRefuses = [&](int e) {
        if (e == EACCES || e == EPERM || e == EROFS)
            return refuse("its folder " + shownFolder() + " does not allow new files: " + systemReason(e));
        return refuse(systemReason(e));
    };
#if !defined(TIDEX_NAMED_TEMPORARIES)
    fd_ = ::openat(folderFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    // Without /proc only root could give the file its name at commit; a named file works for all.
    if (fd_ >= 0 && ::access(procPath(fd_).c_str(), F_OK) == 0) {
        unnamed_ = true;
        return {};
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        // Those say the file system has no unnamed files; anything else is the folder's answer.
        return folderRefuses(errno);
    }
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName();
        fd_ = ::openat(folderFd_, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            tempName_ = name;
            ticket_ = rememberTemporary(folderFd_, tempName_.c_str());
            return {};
        }
        if (errno != EEXIST) return folderRefuses(errno);
    }
    return folderRefuses(EEXIST);
}

// Gives the new file the old one's owner, group, permissions, ACL and extended attributes, as
// far as the system allows (only root may give a file to another owner). Whatever cannot be
// kept is narrowed, never widened: permissions meant for the old group do not pass to another,
// and an ACL's mask does not become the owning group's permissions.
Status SafeOutputFile::keepAttributes(int from, const struct stat& st) {
    struct stat now {};
    if (::fstat(fd_, &now) != 0) return fail(Status::Kind::OpenOutput, "cannot be written", errno);
    if (now.st_uid != st.st_uid || now.st_gid != st.st_gid) {
        uid_t owner = now.st_uid == st.st_uid ? static_cast<uid_t>(-1) : st.st_uid;
        gid_t group = now.st_gid == st.st_gid ? static_cast<gid_t>(-1) : st.st_gid;
        // Where the owner cannot be given, the group alone may be; what could not be kept is
        // looked at below.
        if (::fchown(fd_, owner, group) != 0 && group != static_cast<gid_t>(-1) &&
            ::fchown(fd_, static_cast<uid_t>(-1), group) != 0) {
        }
        ::fstat(fd_, &now);
    }
    const bool groupKept = now.st_gid == st.st_gid;
    mode_t mode = st.st_mode & 07777;
    if (now.st_uid != st.st_uid) mode &= ~S_ISUID;
    if (!groupKept) mode &= ~(S_ISGID | S_IRWXG);

    std::string acl;
    const bool hasAcl = readAttribute(from, kAccessAcl, acl);
    // A default ACL of the folder gave the new file one of its own; the old file's is what counts.
    ::fremovexattr(fd_, kAccessAcl);
    if (hasAcl && groupKept) {
        // Until the ACL is in place, the owning group gets only what the ACL gave it.
        int groupBits = aclGroupBits(acl);
        mode = (mode & ~S_IRWXG) | (groupBits < 0 ? 0 : static_cast<mode_t>(groupBits) << 3);
    }
    if (::fchmod(fd_, mode) != 0) {
        int e = errno;
        if (!cannotStoreModes(fd_, e)) return fail(Status::Kind::OpenOutput, "cannot be written", e);
        // The new file has the mount's permissions, as the old one had; they must not open it
        // to more than the old file's did.
        if (::fstat(fd_, &now) != 0 || (now.st_mode & 07777 & ~mode) != 0)
            return fail(Status::Kind::OpenOutput,
                        "cannot be written: its file system cannot give it the old file's permissions", e);
    }
    if (hasAcl && groupKept) (void)::fsetxattr(fd_, kAccessAcl, acl.data(), acl.size(), 0);

    for (const std::string& name : attributeNames(from)) {
        // File capabilities were granted to a program, not to what replaces it.
        if (name == kAccessAcl || name == "security.capability") continue;
        std::string value;
        if (readAttribute(from, name.c_str(), value))
            (void)::fsetxattr(fd_, name.c_str(), value.data(), value.size(), 0);
    }
    return {};
}

Status SafeOutputFile::open(const std::string& target) {
    abandon();
    target_ = target;
    if (target.empty())
        return Status::error(Status::Kind::OpenOutput, "(no output file)", "no output file is named");

    folder_ = folderOf(target);
    name_ = nameOf(target);
    struct stat st {};
    bool exists = ::lstat(target.c_str(), &st) == 0;
    // Found now, not after the whole cleaning when the file is given its name.
    if (!exists && errno == ENAMETOOLONG) return refuse(systemReason(errno));
    if (exists && S_ISLNK(st.st_mode))
        if (Status s = followLink(st); !s.ok()) return s;
    if (exists && S_ISDIR(st.st_mode)) return refuse("it is a folder, not a file");
    // Renaming over a pipe or a device would replace it with a plain file (as root, even /dev/null).
    if (exists && !S_ISREG(st.st_mode)) return refuse("it is a pipe or device, not a file");
    if (target.back() == '/') return refuse("it names a folder, not a file");

    if (Status s = openFolder(); !s.ok()) {
        abandon();
        return s;
    }
    int writable = -1;
    Status s;
    if (exists) {
        struct stat there {};
        if (::fstatat(folderFd_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(there, st))
            s = refuse("it changed while it was being opened");
        if (s.ok()) s = checkWritable(st, writable);
        // In a sticky folder only the file's owner (or the folder's, or root) may replace it: say
        // so now rather than after the whole cleaning.
        struct stat folderStat {};
        if (s.ok() && ::geteuid() != 0 && ::fstat(folderFd_, &folderStat) == 0 &&
            (folderStat.st_mode & S_ISVTX) != 0 && st.st_uid != ::geteuid() &&
            folderStat.st_uid != ::geteuid())
            s = refuse("its folder " + shownFolder() +
                       " is sticky, so only the file's owner may replace it: " + systemReason(EPERM));
    }
    if (s.ok()) s = createTemporary(exists);
    if (s.ok() && exists) s = keepAttributes(writable, st);
    if (writable >= 0) ::close(writable);
    if (!s.ok()) {
        abandon();
        return s;
    }
    replacing_ = exists;
    return {};
}

// The settings file's few lines, say; a cleaning's large output goes through a StreamWriter,
// which writes to fd() with buffers, direct writes and syncs of its own.
Status SafeOutputFile::write(std::string_view bytes) {
    if (fd_ < 0) return Status::error(Status::Kind::WriteOutput, target_, "is not open for writing");
    if (int e = writeAll(fd_, bytes, 1u << 20, offset_); e != 0)
        return fail(Status::Kind::WriteOutput, kWriteFailed, e);
    return {};
}

Status SafeOutputFile::writeFailed(int errorNumber) {
    return fail(Status::Kind::WriteOutput, kWriteFailed, errorNumber);
}

// Links the unnamed temporary file into the folder: straight under the target's name when there is
// none to replace (linkat never replaces), else under a short name that the rename then moves over.
Status SafeOutputFile::nameTemporary() {
    auto link = [&](const std::string& name) {
        if (::linkat(AT_FDCWD, procPath(fd_).c_str(), folderFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        int e = errno;
        // Without /proc, only a process allowed to read any file may link by descriptor.
        if (e == ENOENT && ::linkat(fd_, "", folderFd_, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
        return e;
    };
    int e = replacing_ ? EEXIST : link(name_);
    for (int attempt = 0; e == EEXIST && attempt < 100; ++attempt) {
        std::string name = temporaryName();
        e = link(name);
        if (e == 0) {
            tempName_ = name;
            ticket_ = rememberTemporary(folderFd_, tempName_.c_str());
        }
    }
    std::string what = replacing_ ? "cannot be replaced" : "cannot be written";
    if (e == EACCES || e == EPERM || e == EROFS)
        return fail(Status::Kind::WriteOutput,
                    what + ": its folder " + shownFolder() + " does not allow new files", e);
    if (e != 0) return fail(Status::Kind::WriteOutput, what, e);
    unnamed_ = false;
    return {};
}

Status SafeOutputFile::commit() {
    if (fd_ < 0) return Status::error(Status::Kind::WriteOutput, target_, "is not open for writing");
    if (::fsync(fd_) != 0)
        return fail(Status::Kind::WriteOutput, "syncing failed, the file was left as it was", errno);
    if (unnamed_)
        if (Status s = nameTemporary(); !s.ok()) return s;
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        return fail(Status::Kind::WriteOutput, "closing failed, the file was left as it was", errno);
    if (!tempName_.empty()) {
        if (::renameat(folderFd_, tempName_.c_str(), folderFd_, name_.c_str()) != 0) {
            int e = errno;
            struct stat folderStat {};
            if (e == EPERM && ::fstat(folderFd_, &folderStat) == 0 && (folderStat.st_mode & S_ISVTX) != 0)
                return fail(Status::Kind::WriteOutput,
                            "cannot be replaced: its folder " + shownFolder() +
                                " is sticky, so only the file's owner may replace it",
                            e);
            if (e == EACCES || e == EPERM || e == EROFS)
                return fail(Status::Kind::WriteOutput,
                            "cannot be replaced: its folder " + shownFolder() + " does not allow it", e);
            return fail(Status::Kind::WriteOutput, "cannot be replaced", e);
        }
        tempName_.clear();
    }
    // Sync the folder too, so the new name survives a crash right after (a folder opened only
    // as a path cannot be synced; the rename stands all the same).
    ::fsync(folderFd_);
    abandon();
    return {};
}

}  // namespace tidex

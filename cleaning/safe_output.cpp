#include "cleaning/safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace tidex {
namespace {

constexpr std::size_t kBufferLimit = 1 << 16;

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

// Writes all of bytes at the file's position, at most chunk bytes per call; the error number of a
// failed call, 0 when everything was written. stopAt, when not zero, ends the writing early after a
// call that wrote a number of bytes that is not a multiple of it (a direct write cut short).
int writeAll(int fd, std::string_view& bytes, std::size_t chunk, std::uint64_t& offset,
             std::size_t stopAt = 0) {
    while (!bytes.empty() && bytes.size() >= stopAt) {
        std::size_t size = bytes.size() < chunk ? bytes.size() : chunk;
        if (stopAt != 0) size = size / stopAt * stopAt;
        ssize_t n = ::write(fd, bytes.data(), size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
        if (stopAt != 0 && static_cast<std::size_t>(n) % stopAt != 0) break;
    }
    return 0;
}

constexpr const char* kWriteFailed = "writing failed, the file was left as it was";

mode_t currentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

SafeOutputFile::~SafeOutputFile() {
    abandon();
}

void SafeOutputFile::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    buffer_.clear();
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

Status SafeOutputFile::open(const std::string& target) {
    abandon();
    target_ = target;
    if (target.empty())
        return Status::error(Status::Kind::OpenOutput, "(no output file)", "no output file is named");

    // A link is followed, so the file it points to is replaced and the link stays a link.
    destPath_ = target;
    struct stat st {};
    bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(target.c_str(), resolved) != nullptr) destPath_ = resolved;
        exists = ::stat(destPath_.c_str(), &st) == 0;
    }
    if (exists && S_ISDIR(st.st_mode)) return refuse("it is a folder, not a file");
    // Renaming over a pipe or a device would replace it with a plain file (as root, even /dev/null).
    if (exists && !S_ISREG(st.st_mode)) return refuse("it is a pipe or device, not a file");
    if (!destPath_.empty() && destPath_.back() == '/') return refuse("it names a folder, not a file");

    std::string folder = folderOf(destPath_);
    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) != 0) {
        int e = errno;
        return refuse("its folder " + folder + (e == ENOENT ? " does not exist" : ": " + systemReason(e)));
    }
    if (!S_ISDIR(folderStat.st_mode)) return refuse(folder + " is not a folder");

    std::string pattern = folder + "/." + nameOf(destPath_) + ".tidex-XXXXXX";
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) return refuse(systemReason(errno));
    tempPath_ = pattern;
    // A replaced file keeps its permissions; a new one gets what the user's umask allows.
    mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~currentUmask());
    if (::fchmod(fd_, mode) != 0) return fail(Status::Kind::OpenOutput, "cannot be written", errno);
    return {};
}

Status SafeOutputFile::flushBuffer() {
    std::string_view rest = buffer_;
    if (int e = writeAll(fd_, rest, rest.size(), offset_); e != 0)
        return fail(Status::Kind::WriteOutput, kWriteFailed, e);
    buffer_.clear();
    return {};
}

// A large block that starts on a page boundary, at a page boundary of the file, goes to the disk
// directly. Copying hundreds of megabytes into the page cache costs more CPU than the whole
// cleaning on the machines we measured, and the file is synced right after anyway. Whatever the
// file system will not take directly, and the unaligned end, is left in `bytes` for a plain write.
Status SafeOutputFile::writeDirect(std::string_view& bytes) {
#if defined(O_DIRECT)
    constexpr std::size_t kAlign = 4096;
    constexpr std::size_t kDirectMin = 8u << 20;
    if (bytes.size() < kDirectMin || reinterpret_cast<std::uintptr_t>(bytes.data()) % kAlign != 0 ||
        offset_ % kAlign != 0)
        return {};
    int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_DIRECT) != 0) return {};
    int e = writeAll(fd_, bytes, kDirectMin, offset_, kAlign);
    // EINVAL: no direct writes here, and the rest goes the usual way.
    if (e != 0 && e != EINVAL) return fail(Status::Kind::WriteOutput, kWriteFailed, e);
    if (::fcntl(fd_, F_SETFL, flags) != 0) return fail(Status::Kind::WriteOutput, kWriteFailed, errno);
#else
    (void)bytes;
#endif
    return {};
}

Status SafeOutputFile::write(std::string_view bytes) {
    if (fd_ < 0) return Status::error(Status::Kind::WriteOutput, target_, "is not open for writing");
    if (buffer_.size() + bytes.size() <= kBufferLimit) {
        buffer_.append(bytes);
        return {};
    }
    if (Status s = flushBuffer(); !s.ok()) return s;
    if (bytes.size() < kBufferLimit) {
        buffer_.append(bytes);
        return {};
    }
    if (Status s = writeDirect(bytes); !s.ok()) return s;
    // Large blocks go straight to the file, a megabyte per call: larger calls cost the kernel
    // several times more on the machines we measured.
    if (int e = writeAll(fd_, bytes, 1u << 20, offset_); e != 0)
        return fail(Status::Kind::WriteOutput, kWriteFailed, e);
    return {};
}

Status SafeOutputFile::commit() {
    if (fd_ < 0) return Status::error(Status::Kind::WriteOutput, target_, "is not open for writing");
    if (Status s = flushBuffer(); !s.ok()) return s;
    if (::fsync(fd_) != 0)
        return fail(Status::Kind::WriteOutput, "syncing failed, the file was left as it was", errno);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        return fail(Status::Kind::WriteOutput, "closing failed, the file was left as it was", errno);
    if (::rename(tempPath_.c_str(), destPath_.c_str()) != 0)
        return fail(Status::Kind::WriteOutput, "cannot be replaced", errno);
    tempPath_.clear();
    // Sync the folder too, so the new name survives a crash right after.
    int dir = ::open(folderOf(destPath_).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace tidex

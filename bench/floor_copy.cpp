// SPDX-License-Identifier: MIT
// floor_copy: copies a file with exactly the input and output work of tidex-clean and nothing else,
// the floor that a cleaning's wall time is measured against.
//
//   floor_copy IN OUT
//
// It makes the system calls a cleaning makes, in the same order and sizes, but copies every byte
// and looks at none: page-aligned 1 MiB reads of the input; writes of 1 MiB into an unnamed
// temporary file in OUT's folder whose disk room was allocated in one call (kept past its end);
// a data sync every 64 MiB on a second thread while the writing goes on; then the room not used
// given back, the file synced, linked in under OUT's name (an existing OUT is replaced by a
// rename) and the folder synced. No byte is copied between buffers: each block is written from
// the buffer it was read into, so this is the best the cleaning's I/O can do.
//
// Standalone on purpose (no project library), so that nothing of the cleaning's own code can
// make the baseline slower or faster than the calls themselves. A copy that fails or is
// interrupted leaves OUT as it was: until it is linked in, the new file has no name.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kBlock = 1u << 20;        // each read and each write
constexpr std::uint64_t kSyncStep = 64u << 20;  // a data sync after this many bytes written

[[noreturn]] void fail(const std::string& path, const char* what, int errorNumber) {
    std::fprintf(stderr, "floor_copy: %s: %s: %s\n", path.c_str(), what, std::strerror(errorNumber));
    std::exit(1);
}

[[noreturn]] void refuse(const std::string& path, const char* why) {
    std::fprintf(stderr, "floor_copy: %s: %s\n", path.c_str(), why);
    std::exit(1);
}

template <class Call>
ssize_t retryInterrupted(Call call) {
    ssize_t n;
    do n = call();
    while (n < 0 && errno == EINTR);
    return n;
}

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

std::string procPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The sync thread: syncs the file's data whenever the writer asks, until it is told to stop; a
// sync asked for before the stop still runs.
class Syncer {
  public:
    explicit Syncer(int fd) : fd_(fd) {}
    ~Syncer() { stop(); }

    void request() {
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        {
            std::lock_guard lock(mutex_);
            wanted_ = true;
        }
        changed_.notify_all();
    }

    // The error number of a failed sync, 0 when all of them worked.
    int stop() {
        if (thread_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            changed_.notify_all();
            thread_.join();
        }
        return error_;
    }

  private:
    void run() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return wanted_ || stopping_; });
                if (!wanted_) return;
                wanted_ = false;
            }
            if (::fdatasync(fd_) != 0 && errno != EINVAL) {
                std::lock_guard lock(mutex_);
                if (error_ == 0) error_ = errno;
            }
        }
    }

    int fd_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool wanted_ = false;
    bool stopping_ = false;
    int error_ = 0;
};

// A short name for the link that the rename then moves over an existing target.
std::string temporaryName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937_64 random{std::random_device{}()};
    std::string name = ".tidex-";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

// Links the unnamed file into the folder under name; the error number, 0 when it is linked.
int linkIn(int fd, int folder, const std::string& name) {
    if (::linkat(AT_FDCWD, procPath(fd).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    int e = errno;
    // Without /proc, only a process allowed to read any file may link by descriptor.
    if (e == ENOENT && ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: floor_copy IN OUT\n");
        return 2;
    }
    const std::string inPath = argv[1], outPath = argv[2];

    const int in = ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) fail(inPath, "cannot be opened", errno);
    struct stat inStat {};
    if (::fstat(in, &inStat) != 0) fail(inPath, "cannot be opened", errno);
    if (!S_ISREG(inStat.st_mode)) refuse(inPath, "cannot be copied: it is not a plain file");
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    void* memory = nullptr;
    if (::posix_memalign(&memory, kPage, kBlock) != 0) fail(inPath, "cannot be read", ENOMEM);
    char* const buffer = static_cast<char*>(memory);

    // The target: a plain file is replaced, anything else refused (links are not followed here).
    const std::string folderPath = folderOf(outPath), name = nameOf(outPath);
    struct stat outStat {};
    const bool replacing = ::lstat(outPath.c_str(), &outStat) == 0;
    if (replacing && !S_ISREG(outStat.st_mode)) refuse(outPath, "cannot be written: it is not a plain file");
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) fail(folderPath, "cannot be opened", errno);
    const int out = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, replacing ? 0600 : 0666);
    if (out < 0) fail(folderPath, "takes no unnamed temporary file", errno);
    if (::access(procPath(out).c_str(), F_OK) != 0) fail(outPath, "cannot be linked in without /proc", errno);
    // A replaced file keeps its permissions (the cleaning also keeps its owner, ACL and extended
    // attributes: a few calls on a small file, nothing a large copy would show).
    if (replacing && ::fchmod(out, outStat.st_mode & 07777) != 0) fail(outPath, "cannot be written", errno);

    // The room of an output as large as the input, in one call, kept past the file's end.
    const bool preallocated = static_cast<std::uint64_t>(inStat.st_size) >= kBlock;
    if (preallocated) ::fallocate(out, FALLOC_FL_KEEP_SIZE, 0, inStat.st_size);

    Syncer syncer(out);
    std::uint64_t written = 0, synced = 0;
    for (;;) {
        const ssize_t got = retryInterrupted([&] { return ::read(in, buffer, kBlock); });
        if (got < 0) fail(inPath, "cannot be read", errno);
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t w = retryInterrupted(
                [&] { return ::write(out, buffer + done, static_cast<std::size_t>(got - done)); });
            if (w <= 0) fail(outPath, "writing failed, the file was left as it was", w < 0 ? errno : ENOSPC);
            done += w;
            written += static_cast<std::uint64_t>(w);
        }
        if (written - synced >= kSyncStep) {
            synced = written;
            syncer.request();
        }
    }
    if (int e = syncer.stop(); e != 0) fail(outPath, "syncing failed, the file was left as it was", e);
    ::close(in);
    std::free(buffer);

    // Gives back the room allocated past the end: truncating to its own size cuts no byte.
    if (preallocated) {
        struct stat st {};
        if (::fstat(out, &st) == 0 && ::ftruncate(out, st.st_size) != 0) {
            // The room stays allocated; the file is whole.
        }
    }
    if (::fsync(out) != 0) fail(outPath, "syncing failed, the file was left as it was", errno);
    // linkat never replaces: an existing target gets the file under a short name first, which the
    // rename then moves over it.
    std::string linked = replacing ? std::string() : name;
    int e = replacing ? EEXIST : linkIn(out, folder, name);
    for (int attempt = 0; e == EEXIST && attempt < 100; ++attempt) {
        linked = temporaryName();
        e = linkIn(out, folder, linked);
    }
    if (e != 0) fail(outPath, "cannot be written", e);
    if (::close(out) != 0) fail(outPath, "closing failed, the file was left as it was", errno);
    if (linked != name && ::renameat(folder, linked.c_str(), folder, name.c_str()) != 0) {
        e = errno;
        ::unlinkat(folder, linked.c_str(), 0);
        fail(outPath, "cannot be replaced", e);
    }
    // The new name survives a crash right after.
    ::fsync(folder);
    ::close(folder);
    return 0;
}

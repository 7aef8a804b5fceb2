#include "cleaning/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tidex {
namespace {

constexpr std::size_t kPage = 4096;

char* allocateAligned(std::size_t bytes) {
    // The read area must start on a page boundary: reading into a buffer a few bytes past one
    // is several times slower on the machines we measured.
    void* p = nullptr;
    if (::posix_memalign(&p, kPage, bytes) != 0) throw std::bad_alloc();
    return static_cast<char*>(p);
}

// A binary drawing opens with a 22-byte sentinel that ends like this.
constexpr char kBinaryTail[] = {'B', 'i', 'n', 'a', 'r', 'y', ' ', 'D', 'X', 'F', '\r', '\n', '\x1a', '\0'};
constexpr std::size_t kSentinelSize = 22;

}  // namespace

LineReader::~LineReader() {
    close();
    std::free(buffer_);
}

void LineReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void LineReader::setPadding() {
    std::memset(const_cast<char*>(dataEnd_), '\n', kPad);
}

Status LineReader::open(const std::string& path) {
    close();
    path_ = path;
    lines_ = 0;
    status_ = Status();
    if (path.empty())
        return Status::error(Status::Kind::OpenInput, "(no input file)", "no input file is named");

    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return Status::error(Status::Kind::OpenInput, path, "cannot be opened: " + systemReason(errno));
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        int e = errno;
        close();
        return Status::error(Status::Kind::OpenInput, path, "cannot be opened: " + systemReason(e));
    }
    if (S_ISDIR(st.st_mode)) {
        close();
        return Status::error(Status::Kind::OpenInput, path, "cannot be read: it is a folder, not a file");
    }
#if defined(POSIX_FADV_SEQUENTIAL)
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif

    if (buffer_ == nullptr) {
        prefix_ = 16 * kPage;
        buffer_ = allocateAligned(prefix_ + kBlock + kPad);
    }
    pos_ = dataEnd_ = buffer_ + prefix_;
    resetEnds();
    setPadding();
    eof_ = false;
    if (!refill() && !status_.ok()) {
        close();
        return status_;
    }
    // Refuse a binary drawing: read as text it would give a meaningless result.
    std::size_t got = static_cast<std::size_t>(dataEnd_ - pos_);
    if (got >= kSentinelSize &&
        std::memcmp(pos_ + kSentinelSize - sizeof kBinaryTail, kBinaryTail, sizeof kBinaryTail) == 0) {
        close();
        return Status::error(
            Status::Kind::NotAscii, path,
            "is a binary DXF drawing; Tidex reads ASCII DXF only (save the drawing as ASCII DXF)");
    }
    return {};
}

bool LineReader::refill() {
    if (eof_) return false;
    std::size_t rest = static_cast<std::size_t>(dataEnd_ - pos_);
    char* area = buffer_ + prefix_;
    if (rest > prefix_) {
        // A line longer than the room before the read area: make the room larger.
        std::size_t prefix = (rest * 2 + kPage - 1) / kPage * kPage;
        char* bigger = allocateAligned(prefix + kBlock + kPad);
        std::memcpy(bigger + prefix - rest, pos_, rest);
        std::free(buffer_);
        buffer_ = bigger;
        prefix_ = prefix;
        area = buffer_ + prefix_;
    } else {
        std::memmove(area - rest, pos_, rest);
    }
    pos_ = area - rest;
    resetEnds();
    for (;;) {
        ssize_t n = ::read(fd_, area, kBlock);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            status_ = Status::error(Status::Kind::OpenInput, path_, lines_ + 1,
                                    "cannot be read: " + systemReason(errno));
            eof_ = true;
            dataEnd_ = area;
            setPadding();
            return false;
        }
        if (n == 0) eof_ = true;
        dataEnd_ = area + n;
        setPadding();
        return n > 0;
    }
}

bool LineReader::atEnd() {
    while (pos_ >= dataEnd_) {
        if (eof_ || !refill()) return pos_ >= dataEnd_;
    }
    return false;
}

bool LineReader::nextSlow(std::string_view& line) {
    // Bytes after pos_ already known to hold no line end. A line longer than a block is looked
    // at once, not again after every block read, or a file with no line ends would take time
    // growing with the square of its size.
    std::size_t scanned = 0;
    for (;;) {
        if (!status_.ok()) return false;
        const char* end = findLineEnd(pos_ + scanned);
        if (end + 1 < dataEnd_) {
            take(line, end, end + 1 + (end[0] == '\r' && end[1] == '\n'));
            return true;
        }
        if (eof_) {
            if (pos_ >= dataEnd_) return false;
            // The last line: it may end with a line end or with the file.
            if (end >= dataEnd_) end = dataEnd_;
            take(line, end, end < dataEnd_ ? end + 1 : dataEnd_);
            return true;
        }
        // The line (or a CR that may be followed by LF) runs past the block: read on. The
        // unread rest keeps its place after pos_ when the block is refilled.
        scanned = static_cast<std::size_t>((end < dataEnd_ ? end : dataEnd_) - pos_);
        refill();
    }
}

}  // namespace tidex

// SPDX-License-Identifier: MIT
#include "cleaning/read/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cleaning/read/page_memory.h"
#include "cleaning/system_calls.h"

namespace tidex {
namespace {

constexpr std::size_t kFirstPrefix = 16 * kPage;

// Some writers put a UTF-8 byte order mark before the first group code; it is no part of it.
constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

}  // namespace

LineReader::~LineReader() {
    close();
    std::free(buffer_);
}

void LineReader::close() {
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
    fd_ = -1;
}

void LineReader::setPadding() {
    std::memset(const_cast<char*>(dataEnd_), '\n', kPad);
}

void LineReader::fail(Status::Kind kind, std::string message) {
    std::uint64_t line = kind == Status::Kind::Cancelled ? 0 : lines_ + 1;
    status_ = Status::error(kind, path_, line, std::move(message));
    eof_ = true;
    pos_ = dataEnd_;
    resetEnds();
}

bool LineReader::stopIfCancelled() {
    if (hooks_ == nullptr || hooks_->cancel == nullptr || !hooks_->cancel->load(std::memory_order_relaxed))
        return false;
    fail(Status::Kind::Cancelled, "cleaning cancelled");
    return true;
}

void LineReader::report() {
    reported_ = bytesRead_;
    // Never back: the first reading may have read the whole file before readTwice().
    shown_ = std::max(shown_, shownBytes());
    hooks_->progress(shown_, size_);
}

void LineReader::readTwice() {
    twice_ = true;
    // Where the reading is in the file: the bytes read less those not yet taken as lines (a
    // binary drawing's lines are not its bytes, so there the bytes read).
    const std::uint64_t unread = binary_ ? 0 : static_cast<std::uint64_t>(dataEnd_ - pos_);
    twiceFrom_ = bytesRead_ - std::min(unread, bytesRead_);
}

std::uint64_t LineReader::shownBytes() const {
    if (!twice_ || size_ == 0) return bytesRead_;
    // The part before readTwice() counts once; after it the first reading fills half of what is
    // left and the second the other half, so the figure never goes back and ends at the size.
    const std::uint64_t from = std::min(twiceFrom_, size_);
    const std::uint64_t read = std::min(bytesRead_, size_);
    if (!second_) return from + (read - from) / 2;
    return from + (size_ - from + (read > from ? read - from : 0)) / 2;
}

Status LineReader::open(const std::string& path, const CleanHooks* hooks, bool regularOnly) {
    close();
    if (path.empty())
        return Status::error(Status::Kind::OpenInput, "(no input file)", "no input file is named");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
    if (fd < 0) {
        const int e = errno;
        // A socket cannot be opened at all; say what it is rather than the system's puzzling reason.
        struct stat st {};
        if (regularOnly && e == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return Status::error(Status::Kind::OpenInput, path, notRegularFileReason(st.st_mode));
        return Status::error(Status::Kind::OpenInput, path, "cannot be opened: " + systemReason(e));
    }
    if (regularOnly) {
        // Looked at through the descriptor: what the path names may change between a look at the
        // path and the opening. A folder gets its own message from start().
        struct stat st {};
        if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            ::close(fd);
            return Status::error(Status::Kind::OpenInput, path, notRegularFileReason(st.st_mode));
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    return start(fd, true, path, hooks);
}

LineReader::Identity LineReader::identityOf(const struct ::stat& st) {
    Identity id;
    id.watched = S_ISREG(st.st_mode);
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.modified[0] = st.st_mtim.tv_sec;
    id.modified[1] = st.st_mtim.tv_nsec;
    id.changed[0] = st.st_ctim.tv_sec;
    id.changed[1] = st.st_ctim.tv_nsec;
    return id;
}

bool LineReader::sameFile(const Identity& a, const Identity& b) {
    return a.watched == b.watched && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified[0] == b.modified[0] && a.modified[1] == b.modified[1] && a.changed[0] == b.changed[0] &&
           a.changed[1] == b.changed[1];
}

// As tar and rsync do: a file written to while it was read, or replaced by another under its
// name, gave lines of two drawings, which no cleaning should pass on as one.
Status LineReader::unchanged() const {
    if (!opened_.watched || fd_ < 0) return {};
    struct stat now {};
    struct stat named {};
    if (::fstat(fd_, &now) != 0 || !sameFile(identityOf(now), opened_) ||
        ::stat(path_.c_str(), &named) != 0 || !sameFile(identityOf(named), opened_))
        return Status::error(Status::Kind::ReadInput, path_, "changed while it was read");
    return {};
}

Status LineReader::open(int fd, const std::string& name, const CleanHooks* hooks) {
    close();
    return start(fd, false, name, hooks);
}

Status LineReader::start(int fd, bool owned, const std::string& path, const CleanHooks* hooks) {
    fd_ = fd;
    ownsFd_ = owned;
    path_ = path;
    lines_ = 0;
    bytesRead_ = size_ = reported_ = shown_ = 0;
    hooks_ = hooks;
    source_ = nullptr;
    status_ = Status();
    binary_ = false;
    regular_ = twice_ = second_ = false;
    twiceFrom_ = 0;
    deferredKind_ = Status::Kind::Ok;
    deferred_.clear();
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
    regular_ = S_ISREG(st.st_mode);
    if (regular_) size_ = static_cast<std::uint64_t>(st.st_size);
    opened_ = owned ? identityOf(st) : Identity();
#if defined(POSIX_FADV_SEQUENTIAL)
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
#if defined(F_SETPIPE_SZ)
    // A pipe holds 64 KiB by default, and its writer and this reader then take turns at every
    // 64 KiB. One of a megabyte (what the system lets anyone ask for; where it refuses, the pipe
    // stays as it was) lets both run on: cleaning from `cat |` took a third of the time.
    if (S_ISFIFO(st.st_mode)) (void)::fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
#endif

    if (buffer_ == nullptr) {
        prefix_ = kFirstPrefix;
        capacity_ = prefix_ + kBlock;
        buffer_ = allocatePages(capacity_ + kPad);
    }
    return readFirstBlock();
}

Status LineReader::seek(std::uint64_t offset, std::uint64_t lines) {
    if (source_ != nullptr) {
        // A stream read ahead elsewhere: the bytes skipped count as read.
        if (offset < bytesRead_) return Status::error(Status::Kind::ReadInput, path_, "cannot be read again");
        source_->skipTo(offset);
        lines_ = lines;
        pos_ = dataEnd_ = buffer_ + prefix_;
        resetEnds();
        setPadding();
        eof_ = false;
        if (offset > bytesRead_) counted(static_cast<std::size_t>(offset - bytesRead_));
        return {};
    }
    if (!readsByOffset()) return Status::error(Status::Kind::ReadInput, path_, "cannot be read by offset");
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
        return Status::error(Status::Kind::ReadInput, path_, "cannot be read on: " + systemReason(errno));
    lines_ = lines;
    bytesRead_ = offset;
    pos_ = dataEnd_ = buffer_ + prefix_;
    resetEnds();
    setPadding();
    eof_ = false;
    return {};
}

Status LineReader::skipTo(std::uint64_t offset, std::uint64_t lines) {
    const std::uint64_t here = this->offset();
    if (offset >= here && offset < bytesRead_) {
        pos_ += offset - here;
        resetEnds();
        lines_ = lines;
        return {};
    }
    return seek(offset, lines);
}

void LineReader::openMemory(char* begin, char* end, std::uint64_t lines, const std::string& path) {
    close();
    path_ = path;
    opened_ = Identity();
    hooks_ = nullptr;
    source_ = nullptr;
    status_ = Status();
    binary_ = regular_ = twice_ = second_ = false;
    deferredKind_ = Status::Kind::Ok;
    deferred_.clear();
    lines_ = lines;
    bytesRead_ = size_ = static_cast<std::uint64_t>(end - begin);
    pos_ = begin;
    dataEnd_ = end;
    resetEnds();
    setPadding();
    eof_ = true;
}

Status LineReader::rewind() {
    if (!canRewind()) return Status::error(Status::Kind::ReadInput, path_, "cannot be read a second time");
    if (::lseek(fd_, 0, SEEK_SET) != 0)
        return Status::error(Status::Kind::ReadInput, path_, "cannot be read again: " + systemReason(errno));
    lines_ = 0;
    bytesRead_ = reported_ = 0;
    status_ = Status();
    binary_ = false;
    second_ = true;
    deferredKind_ = Status::Kind::Ok;
    deferred_.clear();
    return readFirstBlock();
}

Status LineReader::readFirstBlock() {
    pos_ = dataEnd_ = buffer_ + prefix_;
    resetEnds();
    setPadding();
    eof_ = false;
    if (!refill() && !status_.ok()) {
        close();
        return status_;
    }
    std::string_view first(pos_, static_cast<std::size_t>(dataEnd_ - pos_));
    if (startsAsBinaryDxf(first)) {
        // The bytes read go to the decoder; the block is filled with the lines they give.
        decoder_.start(first.substr(kBinarySentinelSize));
        binary_ = true;
        pos_ = dataEnd_ = buffer_ + prefix_;
        resetEnds();
        setPadding();
        if (!refill() && !status_.ok()) {
            close();
            return status_;
        }
        return {};
    }
    if (first.starts_with(kByteOrderMark)) {
        pos_ += kByteOrderMark.size();
        resetEnds();
    }
    return {};
}

// Makes room for a block after the rest of a line longer than the room before the read area.
// The room grows to twice what the line needs, so a line of any length is moved only as often
// as it doubles: reading it costs time in proportion to its length.
bool LineReader::makeRoom(std::size_t rest) {
    // The rest may end in the line's own end (a CR LF, or a CR whose LF is still to come), which
    // is no part of the line: a line of the longest length is still read.
    if (rest > kMaxLine + 2) {
        fail(Status::Kind::NotDxf, lineTooLongMessage());
        return false;
    }
    if (static_cast<std::size_t>(buffer_ + capacity_ - dataEnd_) >= kBlock) return true;
    std::size_t wanted = roundToPages(2 * rest + kBlock + prefix_);
    if (wanted > capacity_) {
        char* bigger = allocatePages(wanted + kPad);
        std::memcpy(bigger, pos_, rest);
        std::free(buffer_);
        buffer_ = bigger;
        capacity_ = wanted;
    } else {
        std::memmove(buffer_, pos_, rest);
    }
    pos_ = buffer_;
    dataEnd_ = buffer_ + rest;
    return true;
}

bool LineReader::refill() {
    if (eof_) return false;
    if (stopIfCancelled()) return false;
    std::size_t rest = static_cast<std::size_t>(dataEnd_ - pos_);
    char* area;
    if (rest <= prefix_) {
        area = buffer_ + prefix_;
        std::memmove(area - rest, pos_, rest);
        pos_ = area - rest;
    } else {
        if (!makeRoom(rest)) return false;
        area = const_cast<char*>(dataEnd_);
    }
    resetEnds();
    if (binary_) return decodeInto(area);
    const ssize_t n = source_ != nullptr ? source_->read(area, kBlock)
                                         : retryInterrupted([&] { return ::read(fd_, area, kBlock); });
    if (n < 0) {
        int e = errno;
        dataEnd_ = area;
        // A source stops reading the stream when the cleaning is cancelled.
        if (!(source_ != nullptr && e == ECANCELED && stopIfCancelled()))
            fail(Status::Kind::ReadInput, "cannot be read: " + systemReason(e));
        setPadding();
        return false;
    }
    dataEnd_ = area + n;
    setPadding();
    counted(static_cast<std::size_t>(n));
    if (n == 0) eof_ = true;
    return n > 0;
}

void LineReader::counted(std::size_t bytes) {
    bytesRead_ += bytes;
    if (hooks_ != nullptr && hooks_->progress &&
        (bytes == 0 ? reported_ != bytesRead_ || bytesRead_ == 0
                    : bytesRead_ - reported_ >= kProgressStep || bytesRead_ == size_))
        report();
}

bool LineReader::decodeInto(char* area) {
    for (;;) {
        std::size_t n = 0;
        const BinaryDxfDecoder::Result r = decoder_.decode(area, kBlock, n);
        dataEnd_ = area + n;
        setPadding();
        if (n > 0) return true;
        if (r == BinaryDxfDecoder::Result::Failed) {
            deferredKind_ = decoder_.failureKind();
            deferred_ = decoder_.failure();
        }
        if (r != BinaryDxfDecoder::Result::NeedInput) {
            eof_ = true;
            return false;
        }
        if (stopIfCancelled()) return false;
        char* in = decoder_.inputArea(kBlock);
        const ssize_t got = retryInterrupted([&] { return ::read(fd_, in, kBlock); });
        if (got < 0) {
            fail(Status::Kind::ReadInput, "cannot be read: " + systemReason(errno));
            return false;
        }
        counted(static_cast<std::size_t>(got));
        decoder_.inputAdded(static_cast<std::size_t>(got));
    }
}

void LineReader::endReached() {
    if (deferredKind_ == Status::Kind::Ok) return;
    const Status::Kind kind = deferredKind_;
    deferredKind_ = Status::Kind::Ok;
    fail(kind, std::move(deferred_));
}

bool LineReader::atEnd() {
    while (pos_ >= dataEnd_) {
        if (eof_ || !refill()) {
            if (pos_ < dataEnd_) return false;
            endReached();
            return true;
        }
    }
    return false;
}

void LineReader::take(std::string_view& line, const char* end, const char* next) {
    const char* b = pos_;
    while (b < end && isBlank(*b)) ++b;
    const char* e = end;
    while (e > b && isBlank(e[-1])) --e;
    line = std::string_view(b, static_cast<std::size_t>(e - b));
    pos_ = next;
    ++lines_;
    resetEnds();
}

bool LineReader::nextSlow(std::string_view& line) {
    // Bytes after pos_ already known to hold no line end. A line longer than a block is looked
    // at once, not again after every block read, or a file with no line ends would take time
    // growing with the square of its size.
    std::size_t scanned = 0;
    for (;;) {
        if (!status_.ok()) return false;
        const char* end = line_scan::findLineEnd(pos_ + scanned);
        if (end + 1 < dataEnd_) {
            take(line, end, end + 1 + (end[0] == '\r' && end[1] == '\n'));
            return true;
        }
        if (eof_) {
            if (pos_ >= dataEnd_) {
                endReached();
                return false;
            }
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

// SPDX-License-Identifier: MIT
#include "cleaning/output/pass_output.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace tidex {
namespace {

// Whether the output is written past the page cache. Direct writes save the kernel's copy of
// every byte (about a fifth of the CPU time of a cleaning), but each waits for the disk: on the
// virtual machines we measured, plain writes synced every 64 MiB by the writer's sync thread
// reached the disk in 0.9 x the time of a synced copy, direct ones in 1.2 to 1.6 x.
constexpr bool kDirectWrites = false;

// A file for the list's bytes when the target's folder takes none: unnamed where the system
// allows it, so nothing is left behind whatever happens to the program.
int fileElsewhere() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
#if defined(O_TMPFILE)
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
#if defined(MFD_CLOEXEC)
    fd = ::memfd_create("tidex-list", MFD_CLOEXEC);
    if (fd >= 0) return fd;
#endif
    std::string pattern = folder + "/.tidex-list-XXXXXX";
    fd = ::mkstemp(pattern.data());
    if (fd >= 0) ::unlink(pattern.c_str());
    return fd;
}

}  // namespace

PassOutput::PassOutput(const std::string& path, bool standardOutput, DataList* list)
    : path_(path), standardOutput_(standardOutput), list_(list) {
    if (list_ != nullptr) list_->clear();
    const bool listed = list_ != nullptr;
    if (standardOutput_) {
        // A list needs a file to view; a pass into standard output leaves it empty.
        list_ = nullptr;
        writer_ =
            std::make_unique<StreamWriter>(STDOUT_FILENO, StreamWriter::Mode{.direct = false, .sync = false});
        return;
    }
    openStatus_ = file_.open(path);
    if (openStatus_.ok()) {
        StreamWriter::Fallback fallback;
        if (listed) {
            viewFd_ = ::fcntl(file_.fd(), F_DUPFD_CLOEXEC, 0);
            fallback = [this] { return elsewhereFd_ = fileElsewhere(); };
        }
        writer_ = std::make_unique<StreamWriter>(
            file_.fd(), StreamWriter::Mode{.direct = kDirectWrites, .sync = true}, std::move(fallback));
        return;
    }
    // The output cannot be written; the pass goes on, so that a fault of the input is still found.
    if (listed) elsewhereFd_ = fileElsewhere();
    writer_ =
        std::make_unique<StreamWriter>(elsewhereFd_, StreamWriter::Mode{.direct = false, .sync = false});
}

PassOutput::~PassOutput() {
    if (!done_) abandon();
    if (viewFd_ >= 0) ::close(viewFd_);
    if (elsewhereFd_ >= 0) ::close(elsewhereFd_);
}

// The disk room of a large output is allocated in one call before it is written. Without it the
// file system reserves and later allocates room for every page as it is written, which on the
// machines we measured cost a third of the kernel's time of writing the file (0.05 s of 0.15 s for
// 480 MiB). The room is kept past the file's end, so the file's size still grows with the bytes
// written, and commit() gives back what the output did not use.
void PassOutput::expect(std::uint64_t bytes) {
#if defined(FALLOC_FL_KEEP_SIZE)
    if (standardOutput_ || !openStatus_.ok() || bytes < StreamWriter::kBufferSize) return;
    // A file system without the call, or short of room, is written as it would be without it;
    // room allocated before a failure is given back all the same.
    preallocated_ = true;
    ::fallocate(file_.fd(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
#endif
}

// Truncating the file to its own size frees the room allocated past its end and cannot cut a byte.
// A failure only leaves that room allocated: the file itself is whole, so it is no failure of the
// output.
void PassOutput::trimRoom() {
    if (!preallocated_) return;
    preallocated_ = false;
    struct stat st {};
    if (::fstat(file_.fd(), &st) == 0 && ::ftruncate(file_.fd(), st.st_size) != 0) {
        // The room stays allocated; the file is whole.
    }
}

void PassOutput::endList() {
    listEnded_ = true;
    listBytes_ = writer_->bytes();
    listLines_ = writer_->lines();
}

void PassOutput::show(const StreamWriter::Outcome& done) {
    if (list_ == nullptr) return;
    if (!listEnded_) endList();
    int fd = -1;
    if (done.complete && done.fd >= 0) {
        // The list takes over its handle on the file that holds the bytes.
        if (done.fd == elsewhereFd_) {
            fd = elsewhereFd_;
            elsewhereFd_ = -1;
        } else {
            fd = viewFd_;
            viewFd_ = -1;
        }
    }
    if (fd < 0 || !list_->showFile(fd, listBytes_, listLines_)) {
        // Neither the target's folder nor any other place kept the bytes: there is nothing to show.
        if (fd < 0) list_->clear();
    }
}

Status PassOutput::commit() {
    done_ = true;
    const StreamWriter::Outcome written = writer_->finish();
    show(written);
    if (standardOutput_) {
        if (written.error == 0) return {};
        return Status::error(Status::Kind::WriteOutput, path_,
                             "writing failed, the output may be incomplete: " + systemReason(written.error));
    }
    if (!openStatus_.ok()) return openStatus_;
    if (written.error != 0) return file_.writeFailed(written.error);
    trimRoom();
    return file_.commit();
}

void PassOutput::abandon() {
    done_ = true;
    if (list_ != nullptr) {
        show(writer_->finish());
    } else {
        writer_->drop();
    }
    file_.abandon();
}

}  // namespace tidex

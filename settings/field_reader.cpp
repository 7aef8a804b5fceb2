// SPDX-License-Identifier: MIT
#include "settings/field_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include "cleaning/read/text_compare.h"
#include "cleaning/system_calls.h"

namespace tidex {

Status FieldReader::open(const std::string& path) {
    // Opened without waiting, and read only when it is a regular file: a pipe or a terminal in
    // the file's place would hold the reading until something writes to it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Status::error(Status::Kind::OpenInput, path, "cannot be opened: " + systemReason(errno));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return Status::error(Status::Kind::OpenInput, path, "cannot be read: it is a folder, not a file");
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Status::error(Status::Kind::OpenInput, path, notRegularFileReason(st.st_mode));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // One byte past the limit tells a file that is too large from one that just fits, whatever
    // the file's size claims (a file may grow meanwhile).
    std::string text;
    const bool sized = S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) < kMaxBytes;
    text.resize(sized ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (got > kMaxBytes) break;
            text.resize(std::min(2 * text.size(), kMaxBytes + 1));
        }
        const ssize_t n = retryInterrupted([&] { return ::read(fd, text.data() + got, text.size() - got); });
        if (n == 0) break;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return Status::error(Status::Kind::OpenInput, path, "cannot be read: " + systemReason(e));
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > kMaxBytes)
        return Status::error(Status::Kind::OpenInput, path,
                             "is damaged: it holds more than " + std::to_string(kMaxBytes >> 20) +
                                 " MiB, and a settings file is a few lines long");
    text.resize(got);
    openText(std::move(text), path);
    return {};
}

void FieldReader::openText(std::string text, std::string name) {
    text_ = std::move(text);
    name_ = std::move(name);
    pos_ = 0;
    line_ = 0;
    nextLine_ = 1;
}

void FieldReader::skipLineEnd() {
    if (pos_ >= text_.size()) return;
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++nextLine_;
}

Status FieldReader::readField(std::string& field) {
    if (atEnd())
        return Status::error(Status::Kind::UnexpectedEnd, name_, line_,
                             "the file ended where another value was expected");
    line_ = nextLine_;
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;

    if (pos_ < text_.size() && text_[pos_] == '"') {
        std::size_t start = ++pos_;
        while (!atLineEnd(pos_) && text_[pos_] != '"') ++pos_;
        field.assign(text_, start, pos_ - start);
        // Whatever follows the closing quote up to the comma or line end is not part of any field.
        while (!atLineEnd(pos_) && text_[pos_] != ',') ++pos_;
    } else {
        std::size_t start = pos_;
        while (!atLineEnd(pos_) && text_[pos_] != ',') ++pos_;
        std::size_t end = pos_;
        while (end > start && isBlank(text_[end - 1])) --end;
        field.assign(text_, start, end - start);
    }

    if (pos_ < text_.size() && text_[pos_] == ',')
        ++pos_;
    else
        skipLineEnd();
    return {};
}

}  // namespace tidex

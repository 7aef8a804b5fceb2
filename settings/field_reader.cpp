#include "settings/field_reader.h"

#include <sys/stat.h>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "cleaning/text_compare.h"

namespace tidex {

Status FieldReader::open(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return Status::error(Status::Kind::OpenInput, path, "cannot be read: it is a folder, not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) return Status::error(Status::Kind::OpenInput, path, "cannot be opened: " + systemReason(errno));
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad())
        return Status::error(Status::Kind::OpenInput, path, "cannot be read: " + systemReason(errno));
    openText(std::move(all).str(), path);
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

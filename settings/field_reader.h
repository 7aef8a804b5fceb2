// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cleaning/status.h"

namespace tidex {

// Reads a small text file field by field, by the rules the settings file has always used:
// blanks before a field are skipped; a field that opens with a double quote runs to the next
// double quote (commas and blanks inside are data, and anything after the closing quote up to
// the next comma or line end is dropped); any other field runs to the next comma or line end and
// loses its trailing blanks; a comma starts the next field on the same line; an empty line is an
// empty field. CR LF, LF and a lone CR all end a line; the last line needs no line end.
class FieldReader {
  public:
    // A settings file is a few lines, a few kilobytes with long histories. Anything larger is
    // not one (a stray file, or a device such as /dev/zero in its place) and is never read whole.
    static constexpr std::size_t kMaxBytes = 1u << 20;

    // Reads the whole file, when it holds at most kMaxBytes.
    Status open(const std::string& path);
    void openText(std::string text, std::string name = "<text>");

    bool atEnd() const { return pos_ >= text_.size(); }
    // The next field; reading when no data remains is an error naming the file and its last line.
    Status readField(std::string& field);
    // Line of the field read last (1-based).
    std::uint64_t lineNumber() const { return line_; }
    const std::string& name() const { return name_; }

  private:
    bool atLineEnd(std::size_t p) const { return p >= text_.size() || text_[p] == '\r' || text_[p] == '\n'; }
    void skipLineEnd();

    std::string text_;
    std::string name_;
    std::size_t pos_ = 0;
    std::uint64_t line_ = 0;
    std::uint64_t nextLine_ = 1;
};

}  // namespace tidex

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cleaning/line_reader.h"
#include "cleaning/status.h"

namespace tidex {

// Reads a drawing as group-code / value pairs: a line holding the group code, a whole number,
// then the line holding its value. Comment pairs (group code 999) are skipped wherever they are.
// Only the pair is read here; what a code means is for the pass above.
class GroupReader {
  public:
    explicit GroupReader(LineReader& lines) : lines_(lines) {}

    // The next pair. False at the end of the input, before a group code, and when the input is
    // bad or cannot be read; status() tells which.
    bool next() {
        std::string_view codeText;
        if (!lines_.next(codeText)) return endOfLines();
        return withCode(codeText);
    }

    // As next(), for a pair whose group code line has been read already, as codeText.
    bool withCode(std::string_view codeText) {
        if (!parseCode(codeText, code_)) return badCode(codeText);
        codeLine_ = lines_.lineNumber();
        if (!lines_.next(value_)) return cutOff();
        return code_ != kComment || skipComments();
    }

    int code() const { return code_; }
    // Valid until the next call of next().
    std::string_view value() const { return value_; }
    // The line of the value read last, and of its group code.
    std::uint64_t valueLine() const { return lines_.lineNumber(); }
    std::uint64_t codeLine() const { return codeLine_; }
    // Fails when a pair is bad or the file could not be read; ok at a plain end of the input.
    const Status& status() const { return status_; }
    const std::string& path() const { return lines_.path(); }

  private:
    static constexpr int kComment = 999;

    // Most codes are one to three digits; anything else is left to the careful reading.
    static bool parseCode(std::string_view text, int& code) {
        if (text.size() - 1 < 3) {
            int value = 0;
            for (char c : text) {
                const unsigned digit = static_cast<unsigned char>(c) - static_cast<unsigned>('0');
                if (digit > 9) return parseCodeSlow(text, code);
                value = value * 10 + static_cast<int>(digit);
            }
            code = value;
            return true;
        }
        return parseCodeSlow(text, code);
    }
    static bool parseCodeSlow(std::string_view text, int& code);

    // After a comment pair: the next pair that is none.
    bool skipComments();
    bool endOfLines();
    bool badCode(std::string_view text);
    bool cutOff();

    LineReader& lines_;
    int code_ = 0;
    std::uint64_t codeLine_ = 0;
    std::string_view value_;
    Status status_;
};

}  // namespace tidex

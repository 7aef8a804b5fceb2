// SPDX-License-Identifier: MIT
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "cleaning/read/line_reader.h"
#include "cleaning/read/text_rules.h"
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
        if (!parseCodeLine(codeText, code_)) return badCode(codeText);
        codeLine_ = lines_.lineNumber();
        if (!lines_.next(value_)) return cutOff();
        return code_ != kComment || skipComments();
    }

    // As next(), for a pair whose group code line has been read already, as codeText.
    bool withCode(std::string_view codeText) {
        if (!parseCode(codeText, code_)) return badCode(codeText);
        codeLine_ = lines_.lineNumber();
        if (!lines_.next(value_)) return cutOff();
        return code_ != kComment || skipComments();
    }

    // Reads pairs on, as next() does, with the reader's position in a local LineReader::Cursor:
    // in registers, not memory, for the millions of pairs of a section. Each pair goes to
    // onPair(code, value, line), line being that of the value; the value is valid during the
    // call only. When onPair returns false, forEach returns true with that pair as the current
    // one; at the end of the input or a bad pair it returns false as next() does. The reader is
    // up to date again whenever forEach returns or onPair throws.
    // The lines are taken a chunk at a time where the chunk's masks tell them (kWide: only in code
    // built for TIDEX_WIDE_TARGET).
    template <bool kWide = false, class OnPair>
    [[gnu::always_inline]] bool forEach(OnPair&& onPair) {
        LineReader::Cursor at = lines_.cursor();
        LineReader::Chunk chunk;
        try {
            for (;;) {
                std::string_view codeText;
                // A false next() has brought the reader up to date already.
                if (!lines_.template next<kWide>(at, chunk, codeText)) return endOfLines();
                int code;
                if (!parseCodeLine(codeText, code)) {
                    lines_.resume(at);
                    return badCode(codeText);
                }
                const std::uint64_t codeLine = at.lines;
                std::string_view value;
                if (!lines_.template next<kWide>(at, chunk, value)) {
                    code_ = code;
                    codeLine_ = codeLine;
                    return cutOff();
                }
                if (code == kComment) continue;
                if (!onPair(code, value, at.lines)) {
                    lines_.resume(at);
                    code_ = code;
                    codeLine_ = codeLine;
                    value_ = value;
                    return true;
                }
            }
        } catch (...) {
            lines_.resume(at);
            throw;
        }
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

    // Whether a line, as the reader gives it, is the group code `code` (" 0", "+0" and "00"
    // are 0): how the ordinary cleaning, which reads lines, tells a group code from a value.
    static bool isCode(std::string_view text, int code) {
        int read;
        return parseCode(text, read) && read == code;
    }
    // The group code of a line from the reader, read as next() reads it; false where it is none.
    static bool codeOfLine(std::string_view text, int& code) { return parseCodeLine(text, code); }

  private:
    static constexpr int kComment = 999;

    static bool parseCode(std::string_view text, int& code) { return readGroupCode(text, code); }
    // As parseCode(), for a line from the reader, which has readable bytes after it: the digits
    // of one to three are tested and added up a word at a time, without a branch per digit.
    static bool parseCodeLine(std::string_view text, int& code) {
        static_assert(LineReader::kReadAhead >= 4);
        const std::size_t n = text.size();
        if constexpr (std::endian::native == std::endian::little) {
            if (n - 1 < 3) {
                std::uint32_t word;
                std::memcpy(&word, text.data(), 4);
                const std::uint32_t x = word ^ 0x30303030u;  // digits become 0 to 9
                const std::uint32_t high = 0x80808080u >> (8 * (4 - n));
                if (((((x & 0x7f7f7f7fu) + 0x76767676u) | x) & high) == 0) {
                    // Right-aligned in three bytes: hundreds, tens, ones.
                    const std::uint32_t r = x << (8 * (3 - n));
                    code = static_cast<int>((r & 0xff) * 100 + ((r >> 8) & 0xff) * 10 + ((r >> 16) & 0xff));
                    return true;
                }
            }
        }
        return parseCode(text, code);
    }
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

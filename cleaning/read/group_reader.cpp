// SPDX-License-Identifier: MIT
#include "cleaning/read/group_reader.h"

#include <charconv>
#include <string>

namespace tidex {
namespace {

// A group code is written as digits with an optional sign; "10.0" or "1e1" is no group code.
bool wholeNumber(std::string_view text, long long& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin < end && *begin == '+') ++begin;
    if (begin == end || *begin == '+') return false;
    auto [stop, error] = std::from_chars(begin, end, value);
    return error == std::errc() && stop == end;
}

constexpr long long kLowestCode = -32768;
constexpr long long kHighestCode = 32767;

}  // namespace

bool readGroupCodeSlow(std::string_view text, int& code) {
    long long value = 0;
    if (!wholeNumber(text, value) || value < kLowestCode || value > kHighestCode) return false;
    code = static_cast<int>(value);
    return true;
}

bool GroupReader::skipComments() {
    while (code_ == kComment) {
        std::string_view codeText;
        if (!lines_.next(codeText)) return endOfLines();
        if (!parseCode(codeText, code_)) return badCode(codeText);
        codeLine_ = lines_.lineNumber();
        if (!lines_.next(value_)) return cutOff();
    }
    return true;
}

bool GroupReader::endOfLines() {
    status_ = lines_.status();
    return false;
}

bool GroupReader::badCode(std::string_view text) {
    // Codes are 16-bit numbers in binary drawings; a longer one is no code either. Digits too
    // many for any integer type are a whole number out of range all the same.
    std::string_view digits = text;
    if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
    const bool whole = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    const char* range = whole ? " from -32768 to 32767" : "";
    status_ = Status::error(Status::Kind::BadGroupCode, lines_.path(), lines_.lineNumber(),
                            "group code " + quotedValue(text) + " is not a whole number" + range);
    return false;
}

bool GroupReader::cutOff() {
    if (!lines_.status().ok()) {
        status_ = lines_.status();
        return false;
    }
    status_ = Status::error(Status::Kind::UnexpectedEnd, lines_.path(), lines_.lineNumber(),
                            "input ended after group code " + std::to_string(code_) + ", before its value");
    return false;
}

}  // namespace tidex

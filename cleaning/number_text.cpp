#include "cleaning/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tidex {
namespace {

// std::from_chars reads no leading '+', which some writers put before positive values.
const char* skipPlus(const char* begin, const char* end) {
    if (begin < end && *begin == '+' && begin + 1 < end && begin[1] != '+' && begin[1] != '-') return begin + 1;
    return begin;
}

std::size_t copyText(const char* text, char* out) {
    std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return n;
}

}  // namespace

std::size_t formatNumber(double value, char* out) {
    if (std::isnan(value)) return copyText("nan", out);
    if (std::isinf(value)) return copyText(value < 0 ? "-inf" : "inf", out);
    if (value == 0) return copyText(std::signbit(value) ? "-0.0" : "0.0", out);
    const double magnitude = std::fabs(value);
    char* end = out + kNumberTextSize;
    if (magnitude >= 1e-4 && magnitude < 1e16) {
        char* last = std::to_chars(out, end, value, std::chars_format::fixed).ptr;
        if (std::memchr(out, '.', static_cast<std::size_t>(last - out)) == nullptr) {
            *last++ = '.';
            *last++ = '0';
        }
        return static_cast<std::size_t>(last - out);
    }
    return static_cast<std::size_t>(std::to_chars(out, end, value, std::chars_format::scientific).ptr - out);
}

bool parseNumber(std::string_view text, double& value) {
    const char* end = text.data() + text.size();
    const char* begin = skipPlus(text.data(), end);
    if (begin == end) return false;
    auto [stop, error] = std::from_chars(begin, end, value);
    return error == std::errc() && stop == end;
}

bool isNumber(std::string_view text) {
    // The plain form of nearly every coordinate, tested by hand; up to 64 characters without an
    // exponent it always fits a double, so the two tests agree.
    if (text.size() <= 64) {
        std::size_t i = 0;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        std::size_t digits = 0;
        bool point = false;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c >= '0' && c <= '9') {
                ++digits;
            } else if (c == '.' && !point) {
                point = true;
            } else {
                break;
            }
        }
        if (i == text.size() && digits > 0) return true;
    }
    double ignored;
    return parseNumber(text, ignored);
}

bool parseWholeNumber(std::string_view text, std::int64_t& value) {
    const char* end = text.data() + text.size();
    const char* begin = skipPlus(text.data(), end);
    if (begin == end) return false;
    auto [stop, error] = std::from_chars(begin, end, value);
    if (error == std::errc() && stop == end) return true;
    double number;
    // 2^63 is the first double past the range; every double below it converts exactly.
    if (!parseNumber(text, number) || number != std::floor(number) || number < -9223372036854775808.0 ||
        number >= 9223372036854775808.0)
        return false;
    value = static_cast<std::int64_t>(number);
    return true;
}

}  // namespace tidex

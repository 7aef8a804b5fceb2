// SPDX-License-Identifier: MIT
#include "cleaning/read/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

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

// Below this a number scaled to a whole one still has a thousand steps of its own precision
// between two whole numbers: 2^52 / 1000.
constexpr double kShortLimit = 4503599627370.496;
constexpr double kPow10[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                             1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Most coordinates have a few decimals and a dozen digits at most. For them the shortest form is
// found without the general conversion, several times faster: with k the most decimals for which
// the value times 10^k stays below kShortLimit, that product rounded to a whole m gives the value
// back as m / 10^k exactly when the text "m / 10^k" reads back to it (the division is exact in its
// operands and rounds once, as reading the text does). Below kShortLimit no other text of k
// decimals reads back to the value, so any shorter text that does is this one without trailing
// zeros, and the one the general conversion gives. False where this does not apply.
bool formatShortDecimal(double magnitude, bool negative, char* out, std::size_t& size) {
    if (!(magnitude >= 1e-4) || magnitude >= kShortLimit) return false;
    // A first guess of k from the binary exponent (kShortLimit is about 2^42), one above the
    // answer at most; the products decide.
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int exponent = static_cast<int>(bits >> 52) - 1023;
    std::size_t k =
        std::min<std::size_t>(std::size(kPow10) - 1, static_cast<std::size_t>((42 - exponent) * 0.30103) + 1);
    while (k > 0 && magnitude * kPow10[k] >= kShortLimit) --k;
    const double scaled = magnitude * kPow10[k];
    // Rounds to the nearest whole number (ties to even), as the default rounding of the sum does.
    const double whole = (scaled + 0x1p52) - 0x1p52;
    if (whole / kPow10[k] != magnitude) return false;
    std::uint64_t m = static_cast<std::uint64_t>(whole);
    while (k > 0 && m % 10 == 0) {
        m /= 10;
        --k;
    }
    // Written from the back; 16 bytes past the first digit can be read, so the copies below have
    // a fixed size (the text is at most 1 + 13 + 1 + 16 bytes long: within kNumberTextSize).
    char digits[32] = {};
    char* const digitsEnd = digits + 16;
    char* d = digitsEnd;
    for (; m >= 100; m /= 100) {
        d -= 2;
        std::memcpy(d, kDigitPairs + 2 * (m % 100), 2);
    }
    if (m >= 10) {
        d -= 2;
        std::memcpy(d, kDigitPairs + 2 * m, 2);
    } else {
        *--d = static_cast<char>('0' + m);
    }
    const std::size_t n = static_cast<std::size_t>(digitsEnd - d);
    char* o = out;
    if (negative) *o++ = '-';
    if (k == 0) {
        std::memcpy(o, d, n);
        o += n;
        *o++ = '.';
        *o++ = '0';
    } else if (n > k) {
        std::memcpy(o, d, 16);
        o += n - k;
        *o++ = '.';
        std::memcpy(o, d + n - k, 16);
        o += k;
    } else {
        *o++ = '0';
        *o++ = '.';
        std::memset(o, '0', k - n);
        o += k - n;
        std::memcpy(o, d, n);
        o += n;
    }
    size = static_cast<std::size_t>(o - out);
    return true;
}

// std::from_chars refuses a well-formed number whose value rounds to 0 or past the largest double,
// without saying which. The text tells: a number below 1 cannot be too large. Underflow reads as
// the zero it rounds to, with its sign.
[[gnu::noinline, gnu::cold]] NumberRead outOfRange(const char* begin, const char* end, double& value) {
    const char* p = begin;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // The power of ten of the first digit that is not zero, before the exponent.
    std::int64_t power = -1;
    bool seen = false, point = false;
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            point = true;
        } else if (!seen && *p != '0') {
            seen = true;
            if (!point) power = 0;
        } else if (seen && !point) {
            ++power;
        } else if (!seen && point) {
            --power;
        }
    }
    std::int64_t exponent = 0;
    if (p < end) {
        ++p;
        const bool down = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        // Saturated: any exponent past a million decides alone.
        for (; p < end; ++p) exponent = std::min<std::int64_t>(exponent * 10 + (*p - '0'), 1000000);
        if (down) exponent = -exponent;
    }
    if (power + exponent >= 0) return NumberRead::OutOfRange;
    value = negative ? -0.0 : 0.0;
    return NumberRead::Ok;
}

}  // namespace

std::size_t formatNumber(double value, char* out) {
    const double magnitude = std::fabs(value);
    // The quick form first: it takes most values and turns away zero, NaN and the infinities
    // with the test of its range, so they cost nothing more there.
    if (std::size_t size; formatShortDecimal(magnitude, value < 0, out, size)) return size;
    if (value == 0) return copyText(std::signbit(value) ? "-0.0" : "0.0", out);
    if (!std::isfinite(value)) return 0;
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

NumberRead readNumber(std::string_view text, double& value) {
    const char* end = text.data() + text.size();
    const char* begin = skipPlus(text.data(), end);
    if (begin == end) return NumberRead::NotNumber;
    auto [stop, error] = std::from_chars(begin, end, value);
    if (stop != end) return NumberRead::NotNumber;
    if (error == std::errc()) [[likely]]
        return std::isfinite(value) ? NumberRead::Ok : NumberRead::NotNumber;
    if (error != std::errc::result_out_of_range) return NumberRead::NotNumber;
    return outOfRange(begin, end, value);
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

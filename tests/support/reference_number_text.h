// SPDX-License-Identifier: MIT
#pragma once

// The number text Tidex wrote before its conversion took the shortest digits straight from a
// proven algorithm: a quick form for short decimals, the standard library's fixed or scientific
// conversion for the rest. Kept word for word, so that tests hold the product's conversion
// against it byte for byte.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace tidex::test {
namespace reference_detail {

inline std::size_t copyText(const char* text, char* out) {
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
inline bool formatShortDecimal(double magnitude, bool negative, char* out, std::size_t& size) {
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

}  // namespace reference_detail

// Writes value as the conversion did; out needs 32 bytes. 0 for a value that is not finite.
inline std::size_t referenceFormatNumber(double value, char* out) {
    const double magnitude = std::fabs(value);
    // The quick form first: it takes most values and turns away zero, NaN and the infinities
    // with the test of its range, so they cost nothing more there.
    if (std::size_t size; reference_detail::formatShortDecimal(magnitude, value < 0, out, size)) return size;
    if (value == 0) return reference_detail::copyText(std::signbit(value) ? "-0.0" : "0.0", out);
    if (!std::isfinite(value)) return 0;
    char* end = out + 32;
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

}  // namespace tidex::test

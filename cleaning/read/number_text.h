// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tidex {

// Numbers as a drawing's text holds them. Every number Tidex computes or takes from a binary
// drawing is written by formatNumber(), and every number it reads from a text value is read by
// parseNumber(), so both passes and both readers agree on what a number is.

// Room formatNumber() needs: a sign, 17 significant digits, a point and an exponent, with room
// for the whole words it stores; the bytes past the length it returns are no part of the text.
inline constexpr std::size_t kNumberTextSize = 48;

// Writes value in the shortest form that reads back to the same double and returns its length.
// From 1e-4 to below 1e16 the form is plain decimals, with ".0" after a whole number ("12.0",
// "0.0001"); outside that range it is the exponent form ("1e-05", "1.5e+16"). That is the form
// most writers of text drawings use for their numbers, so a converted value looks like one that
// a writer of text drawings would have written. A value that is not finite has no text that
// readers of drawings take: for one, nothing is written and the length is 0, for the caller to
// refuse it. out needs kNumberTextSize bytes.
std::size_t formatNumber(double value, char* out);

// What reading a number found.
enum class NumberRead {
    Ok,
    NotNumber,   // no number, or one that is not finite ("nan", "inf")
    OutOfRange,  // a number too large for a double
};

// A number in a text value: an optional sign, digits with an optional point, an optional
// exponent ("-1.5", "+.5", "7.", "1E+05"). Blanks are not allowed: the line reader drops them
// already. A number too small for a double reads as the nearest one, as other readers read it (0
// or a denormal); one too large is out of range. Values that are not finite are no numbers:
// "nan" and "inf" (in any spelling the standard library reads) are refused.
NumberRead readNumber(std::string_view text, double& value);

// readNumber() as a yes or no.
inline bool parseNumber(std::string_view text, double& value) {
    return readNumber(text, value) == NumberRead::Ok;
}

// parseNumber() for a reader of millions of coordinates: most are plain decimals
// ("-1234.567891"), read here several times faster than by the general reader, which is left
// every other form. Up to 15 digits fit a double exactly, so one division gives the nearest
// value, the one the general reader gives.
inline bool parseCoordinate(std::string_view text, double& value) {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++i;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int decimals = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
            ++digits;
            if (point) ++decimals;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (i == text.size() && digits > 0 && digits <= 15) {
        value = static_cast<double>(mantissa) / kPow10[decimals];
        if (negative) value = -value;
        return true;
    }
    return parseNumber(text, value);
}

// The same test as parseNumber() without its conversion, which makes up most of its cost: model
// space coordinates are checked but copied as the drawing wrote them.
bool isNumber(std::string_view text);

// A whole number: an optional sign and digits, or a number with nothing after its point ("64.0",
// as some writers give their flags). Fails for anything else and outside the range of int64.
bool parseWholeNumber(std::string_view text, std::int64_t& value);

}  // namespace tidex

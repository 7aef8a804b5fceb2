// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tidex {

// Numbers as a drawing's text holds them. Every number Tidex computes or takes from a binary
// drawing is written by formatNumber(), and every number it reads from a text value is read by
// parseNumber(), so both passes and both readers agree on what a number is.

// Room formatNumber() needs: a sign, 17 significant digits, a point and an exponent, with margin.
inline constexpr std::size_t kNumberTextSize = 32;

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

// The same test as parseNumber() without its conversion, which makes up most of its cost: model
// space coordinates are checked but copied as the drawing wrote them.
bool isNumber(std::string_view text);

// A whole number: an optional sign and digits, or a number with nothing after its point ("64.0",
// as some writers give their flags). Fails for anything else and outside the range of int64.
bool parseWholeNumber(std::string_view text, std::int64_t& value);

}  // namespace tidex

// SPDX-License-Identifier: MIT
#include "cleaning/read/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <vector>

#include "tests/support/reference_number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace tidex {
namespace {

std::string formatted(double value) {
    char text[kNumberTextSize];
    return std::string(text, formatNumber(value, text));
}

// The shortest form by the standard library's general conversion, as formatNumber() defines it.
std::string shortest(double value) {
    char text[64];
    const double magnitude = std::fabs(value);
    const bool plain = magnitude >= 1e-4 && magnitude < 1e16;
    char* end = std::to_chars(text, text + sizeof text, value,
                              plain ? std::chars_format::fixed : std::chars_format::scientific)
                    .ptr;
    std::string s(text, end);
    if (plain && s.find('.') == std::string::npos) s += ".0";
    return s;
}

TEST(FormatNumber, WrittenForms) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {12.0, "12.0"},
        {-7.0, "-7.0"},
        {0.1, "0.1"},
        {0.0001, "0.0001"},
        {1e-5, "1e-05"},
        {-0.5, "-0.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1234.567891, "1234.567891"},
        {-99999.999999, "-99999.999999"},
        {1.5e16, "1.5e+16"},
        {9999999999999998.0, "9999999999999998.0"},
        {4503599627370.5, "4503599627370.5"},
        {1.0 / 3, "0.3333333333333333"},
        {123456789.125, "123456789.125"},
        {0.00012345, "0.00012345"},
        // No text: the caller refuses these.
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {std::numeric_limits<double>::infinity(), ""},
        {-std::numeric_limits<double>::infinity(), ""},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(formatted(value), text) << text;
}

// The quick way for short decimals must give exactly the general conversion's text: decimals as
// exporters write them, every double around the limits where it gives way, and random doubles.
TEST(FormatNumber, QuickFormIsTheShortestForm) {
    std::mt19937_64 rng(11);
    auto check = [](double v) {
        const std::string got = formatted(v);
        ASSERT_EQ(got, shortest(v)) << "for the double with bits " << std::hex << [&] {
            std::uint64_t b;
            std::memcpy(&b, &v, 8);
            return b;
        }();
        double back = 0;
        std::from_chars(got.data(), got.data() + got.size(), back);
        ASSERT_EQ(back, v) << got;
    };
    for (int i = 0; i < 300000; ++i) {
        // A decimal text of up to 15 significant digits, read as a writer's value would be.
        const int decimals = static_cast<int>(rng() % 12);
        const std::uint64_t digits = rng() % 1000000000000000ull;
        char text[40];
        const int n =
            std::snprintf(text, sizeof text, "%llue-%d", static_cast<unsigned long long>(digits), decimals);
        double v = 0;
        std::from_chars(text, text + n, v);
        check(rng() % 3 == 0 ? -v : v);
    }
    for (double edge : {1e-4, 4503599627370.496, 1e16, 0.5, 1.0, 1e12}) {
        double v = edge;
        for (int i = 0; i < 2000; ++i) v = std::nextafter(v, 0.0);
        for (int i = 0; i < 4000; ++i, v = std::nextafter(v, 1e300)) check(v);
    }
    for (int i = 0; i < 300000; ++i) {
        std::uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, 8);
        if (std::isfinite(v)) check(v);
        check(static_cast<double>(rng() % 100000000) / static_cast<double>(1u << (rng() % 30)));
    }
}

// The text is part of the output: every double is written byte for byte as the conversion
// before the shortest digits came from Dragonbox wrote it, and reads back to the same bits.
// The edges of both forms and of the quick form's table, the extremes of the type, halfway
// cases and powers, then a million random values, half of them random bits, half decimals as
// writers print them.
TEST(FormatNumber, SameTextAsBeforeAndReadsBack) {
    std::vector<double> values = {
        0.0, DBL_MIN, DBL_MAX, DBL_TRUE_MIN, 2 * DBL_TRUE_MIN, DBL_MIN - DBL_TRUE_MIN, DBL_EPSILON,
        1.0 + DBL_EPSILON, 0.1 + 0.2, 1.0 / 3, 2.0 / 3, 0.1, 0.3, 1e23, 5e-324, 1.7976931348623157e308,
        // 15 to 17 significant digits.
        123456789012345.0, 1234567890123456.0, 12345678901234567.0, 0.12345678901234567, 9007199254740991.0,
        9007199254740992.0, 9007199254740994.0, 4503599627370495.5, 2.2250738585072014e-308,
        4.9406564584124654e-324, 1.2345678901234567e-300,
        // Halfway: a tie in the decimal digits or in the double read back.
        0.5, 2.5, 1.5, 1e-4 + 0.5e-20, 4503599627370.5, 4503599627370.496, 450359962737.0496,
        9007199254740993.0, 1.00000000000000011102230246251565404236316680908203125,
        0.30000000000000001665334536937734810635447502136230468750, 2.675, 1.005, 1.115,
        // Writers' decimals and wholes.
        1234.567891, 99999.999999, 0.000123, 0.0001, 1e-5, 12.0, 100.0, 1e15, 1e16, 1.5e16};
    // Around every power of ten and of two, and the binary exponents the quick form's table holds.
    for (int e = -323; e <= 308; ++e) values.push_back(std::strtod(("1e" + std::to_string(e)).c_str(), nullptr));
    for (int e = -1074; e <= 1023; ++e) values.push_back(std::ldexp(1.0, e));
    const std::size_t powers = values.size();
    for (std::size_t i = 0; i < powers; ++i) {
        double up = values[i], down = values[i];
        for (int step = 0; step < 3; ++step) {
            up = std::nextafter(up, DBL_MAX);
            down = std::nextafter(down, 0.0);
            values.push_back(up);
            values.push_back(down);
        }
    }
    for (double edge : {1e-4, 1e16, 4503599627370.496}) {
        double v = edge;
        for (int i = 0; i < 1000; ++i) v = std::nextafter(v, 0.0);
        for (int i = 0; i < 2000; ++i, v = std::nextafter(v, DBL_MAX)) values.push_back(v);
    }
    for (int e = -14; e <= 43; ++e) {
        for (double scale : {1.0, 1.0 + DBL_EPSILON, 2.0 - 2 * DBL_EPSILON, 1.5})
            values.push_back(std::ldexp(scale, e));
    }
    std::mt19937_64 rng(20);
    while (values.size() < 500000) {
        const std::uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, 8);
        if (std::isfinite(v)) values.push_back(std::fabs(v));
    }
    while (values.size() < 1000000) {
        // Up to 17 significant digits, from none to 16 after the point.
        const int digits = 1 + static_cast<int>(rng() % 17);
        const int decimals = static_cast<int>(rng() % 17);
        const std::uint64_t mantissa =
            rng() % (std::uint64_t{1} << 60) % static_cast<std::uint64_t>(std::pow(10.0, digits));
        char text[48];
        const int n =
            std::snprintf(text, sizeof text, "%llue-%d", static_cast<unsigned long long>(mantissa), decimals);
        double v = 0;
        std::from_chars(text, text + n, v);
        values.push_back(v);
    }

    int failures = 0;
    for (const double magnitude : values) {
        for (const double v : {magnitude, -magnitude}) {
            char text[kNumberTextSize];
            char before[32];
            const std::string got(text, formatNumber(v, text));
            const std::string want(before, test::referenceFormatNumber(v, before));
            double back = 0;
            const bool read = parseNumber(got, back);
            if (got == want && read && std::memcmp(&back, &v, sizeof v) == 0) continue;
            std::uint64_t bits;
            std::memcpy(&bits, &v, 8);
            ADD_FAILURE() << "the double with bits " << std::hex << bits << ": \"" << got << "\", before \""
                          << want << "\", read back " << (read ? "to other bits" : "as no number");
            if (++failures == 20) return;
        }
    }
}

}  // namespace
}  // namespace tidex

// SPDX-License-Identifier: MIT
#include "cleaning/read/number_text.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tidex

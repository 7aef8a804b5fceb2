// SPDX-License-Identifier: MIT
// The progress line's words and figures, and that it leaves nothing behind when wiped.

#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace {

using tidex::cli::ProgressLine;

constexpr std::uint64_t kMiB = 1u << 20;

struct Shown {
    std::uint64_t read, size;
    std::size_t filesDone, files;
    std::string text;
};

void PrintTo(const Shown& c, std::ostream* os) {
    *os << c.text;
}

class ProgressText : public ::testing::TestWithParam<Shown> {};

TEST_P(ProgressText, SaysHowFarTheRunIs) {
    const Shown& c = GetParam();
    EXPECT_EQ(ProgressLine::text(c.read, c.size, c.filesDone, c.files), "tidex-clean: " + c.text);
}

INSTANTIATE_TEST_SUITE_P(Lines, ProgressText,
                         ::testing::Values(
                             // Below ten mebibytes a tenth is shown, so a small input does not sit at 0.
                             Shown{0, 179, 0, 1, "0.0 MiB of 0.0 MiB read (0%)"},
                             Shown{kMiB / 2, kMiB, 0, 1, "0.5 MiB of 1.0 MiB read (50%)"},
                             Shown{300 * kMiB, 600 * kMiB, 0, 1, "300 MiB of 600 MiB read (50%)"},
                             Shown{10 * kMiB - 1, 10 * kMiB, 0, 1, "10.0 MiB of 10 MiB read (99%)"},
                             // A file that grew while it was read does not go past 100%.
                             Shown{700 * kMiB, 600 * kMiB, 0, 1, "600 MiB of 600 MiB read (100%)"},
                             // Standard input has no size.
                             Shown{12 * kMiB, 0, 0, 1, "12 MiB read"},
                             Shown{3 * kMiB, 9 * kMiB, 2, 5,
                                   "3.0 MiB of 9.0 MiB read (33%), 2 of 5 files done"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ProgressLine, IsRedrawnInPlaceAndWipedWithBlanks) {
    std::FILE* to = std::tmpfile();
    ASSERT_NE(to, nullptr);
    ProgressLine line(to);
    line.clear();  // nothing shown yet: nothing to wipe
    line.update(300 * kMiB, 600 * kMiB, 0, 1);
    line.clear();
    std::rewind(to);
    char buffer[256] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, to);
    std::fclose(to);
    const std::string shown = "tidex-clean: 300 MiB of 600 MiB read (50%)";
    EXPECT_EQ(std::string(buffer, n), "\r" + shown + "\r" + std::string(shown.size(), ' ') + "\r");
}

}  // namespace

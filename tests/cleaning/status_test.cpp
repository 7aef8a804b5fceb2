// SPDX-License-Identifier: MIT
// How messages show a file name: as it stands when it is printable text, quoted and escaped when
// printing it raw would split the message, drive the terminal or show bytes as something else.

#include "cleaning/status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tidex::Status;

struct Shown {
    std::string name;
    std::string shown;
};

class FileNames : public ::testing::TestWithParam<Shown> {};

TEST_P(FileNames, AreShownOnOneLineAsTheyAre) {
    const Shown& c = GetParam();
    EXPECT_EQ(tidex::shownFileName(c.name), c.shown);
    EXPECT_EQ(Status::error(Status::Kind::OpenInput, c.name, 7, "x").toString(), c.shown + ":7: x");
    EXPECT_EQ(tidex::isPlainFileName(c.name), c.shown == c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FileNames,
    ::testing::Values(Shown{"wall.dxf", "wall.dxf"}, Shown{"/tmp/a b/c,d'e.dxf", "/tmp/a b/c,d'e.dxf"},
                      Shown{"Grundriß-Öl €.dxf", "Grundriß-Öl €.dxf"}, Shown{"a\\b.dxf", "a\\b.dxf"},
                      Shown{"(no input file)", "(no input file)"}, Shown{"", ""},
                      Shown{"two\nlines.dxf", "\"two\\nlines.dxf\""},
                      Shown{"tab\tcr\r.dxf", "\"tab\\tcr\\r.dxf\""},
                      Shown{"\x1b[31mred.dxf", "\"\\x1b[31mred.dxf\""},
                      Shown{"\xff\xfe.dxf", "\"\\xff\\xfe.dxf\""}, Shown{"del\x7f.dxf", "\"del\\x7f.dxf\""},
                      // A C1 control (U+009B opens a terminal sequence), an overlong slash, a
                      // surrogate, a sequence cut short.
                      Shown{"c1\xc2\x9b.dxf", "\"c1\\xc2\\x9b.dxf\""},
                      Shown{"\xc0\xaf\xed\xa0\x80", "\"\\xc0\\xaf\\xed\\xa0\\x80\""},
                      Shown{"cut\xe2\x82", "\"cut\\xe2\\x82\""},
                      Shown{std::string("nul\0.dxf", 8), "\"nul\\x00.dxf\""},
                      // Once a name is quoted, its quotes and backslashes are escaped too, so the
                      // shown text has one reading; a name opening with a quote is quoted itself.
                      Shown{"a\\\"\n", "\"a\\\\\\\"\\n\""}, Shown{"\"x.dxf\"", "\"\\\"x.dxf\\\"\""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Values from a drawing in messages: quoted, escaped like names, and cut after 40 bytes so that a
// damaged value of megabytes still gives a message of one line. A cut never splits a character.
TEST(QuotedValues, AreEscapedAndCutShort) {
    const std::string forty(40, 'x');
    const std::pair<std::string, std::string> cases[] = {
        {"10", "\"10\""},
        {"", "\"\""},
        {forty, "\"" + forty + "\""},
        {forty + "y", "\"" + forty + "...\""},
        {std::string(10u << 20, '7'), "\"" + std::string(40, '7') + "...\""},
        {"1\n2\x1b", "\"1\\n2\\x1b\""},
        // "é" is two bytes: the 40th byte would cut it in two.
        {std::string(39, 'a') + "\xc3\xa9" + "b", "\"" + std::string(39, 'a') + "...\""},
        {std::string(38, 'a') + "\xc3\xa9" + "b", "\"" + std::string(38, 'a') + "\xc3\xa9...\""},
        // Escapes count as the bytes they stand for.
        {std::string(45, '\t'), "\"" +
                                    [] {
                                        std::string e;
                                        for (int i = 0; i < 40; ++i) e += "\\t";
                                        return e;
                                    }() +
                                    "...\""},
    };
    for (const auto& [value, quoted] : cases) EXPECT_EQ(tidex::quotedValue(value), quoted);
}

}  // namespace

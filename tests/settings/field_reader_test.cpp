// SPDX-License-Identifier: MIT
#include "settings/field_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace tidex {
namespace {

std::vector<std::string> allFields(const std::string& text) {
    FieldReader reader;
    reader.openText(text, "t.ini");
    std::vector<std::string> fields;
    std::string f;
    while (!reader.atEnd()) {
        EXPECT_TRUE(reader.readField(f).ok());
        fields.push_back(f);
    }
    return fields;
}

struct FieldCase {
    const char* name;
    std::string text;
    std::vector<std::string> fields;
};

// Test names already say which case ran; print just that.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

class FieldRules : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldRules, YieldsTheFields) {
    EXPECT_EQ(allFields(GetParam().text), GetParam().fields);
}

INSTANTIATE_TEST_SUITE_P(
    Text, FieldRules,
    ::testing::Values(FieldCase{"RightAlignedCode", "  0\r\n", {"0"}},
                      FieldCase{"CommaSplitsALine", "a, b\r\n", {"a", "b"}},
                      FieldCase{"QuotesKeepCommaAndBlanks", "\"a, b\"\r\n", {"a, b"}},
                      FieldCase{"EmptyLine", "\r\n", {""}}, FieldCase{"EmptyLines", "\r\n\r\n", {"", ""}},
                      FieldCase{"TrailingBlanksDropped", "  x  \r\n", {"x"}},
                      FieldCase{"TabsAreBlanks", "\tx\t\r\n", {"x"}},
                      FieldCase{"CommaAtLineEndGivesEmptyField", "a,\r\nb\r\n", {"a", "", "b"}},
                      FieldCase{"TextAfterClosingQuoteDropped", "\"ab\"cd,e\r\n", {"ab", "e"}},
                      FieldCase{"UnclosedQuoteEndsAtLineEnd", "\"open\r\nnext\r\n", {"open", "next"}},
                      FieldCase{"EveryLineEnd", "x\ny\rz\r\nw", {"x", "y", "z", "w"}},
                      FieldCase{"LoneCrBeforeCrLf", "a\r\r\nb", {"a", "", "b"}},
                      FieldCase{"QuoteInsideUnquotedField", "a\"b\r\n", {"a\"b"}},
                      FieldCase{"BytesOutsideAscii", "caf\xc3\xa9 \xff\r\n", {"caf\xc3\xa9 \xff"}},
                      FieldCase{"NothingAtAll", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldReader, ReadingPastTheEndNamesFileAndLine) {
    FieldReader reader;
    reader.openText("a\r\nb\r\n", "tx.ini");
    std::string f;
    ASSERT_TRUE(reader.readField(f).ok());
    ASSERT_TRUE(reader.readField(f).ok());
    EXPECT_EQ(reader.lineNumber(), 2u);
    Status s = reader.readField(f);
    EXPECT_EQ(s.kind(), Status::Kind::UnexpectedEnd);
    EXPECT_EQ(s.toString(), "tx.ini:2: the file ended where another value was expected");
}

TEST(FieldReader, OpensRealFilesAndRefusesMissingOnesAndFolders) {
    test::TempDir dir;
    test::writeFile(dir.file("tx.ini"), " 1\r\nc1\r\n");
    FieldReader reader;
    ASSERT_TRUE(reader.open(dir.file("tx.ini")).ok());
    std::string f;
    ASSERT_TRUE(reader.readField(f).ok());
    EXPECT_EQ(f, "1");

    Status missing = reader.open(dir.file("none.ini"));
    EXPECT_EQ(missing.toString(), dir.file("none.ini") + ": cannot be opened: No such file or directory");
    Status folder = reader.open(dir.path().string());
    EXPECT_EQ(folder.toString(), dir.path().string() + ": cannot be read: it is a folder, not a file");
}

}  // namespace
}  // namespace tidex

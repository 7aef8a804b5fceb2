// SPDX-License-Identifier: MIT
#include "settings/line_writer.h"

#include <gtest/gtest.h>

#include "settings/field_reader.h"
#include "tests/support/test_files.h"

namespace tidex {
namespace {

TEST(LineWriter, IntegersInPrintForm) {
    EXPECT_EQ(integerText(0), " 0");
    EXPECT_EQ(integerText(1), " 1");
    EXPECT_EQ(integerText(-1), "-1");
    EXPECT_EQ(integerText(32767), " 32767");
    EXPECT_EQ(integerText(-32768), "-32768");
}

// What the settings file relies on: a plain value and an integer line read back unchanged.
TEST(LineWriter, LinesReadBackAsFields) {
    test::TempDir dir;
    const std::string path = dir.file("tx.ini");
    SafeOutputFile out;
    ASSERT_TRUE(out.open(path).ok());
    ASSERT_TRUE(writeStringLine(out, "C:/drawings/wall.dxf").ok());
    ASSERT_TRUE(writeIntegerLine(out, 1).ok());
    ASSERT_TRUE(writeStringLine(out, "").ok());
    ASSERT_TRUE(out.commit().ok());
    EXPECT_EQ(test::readFile(path), "C:/drawings/wall.dxf\r\n 1\r\n\r\n");

    FieldReader reader;
    ASSERT_TRUE(reader.open(path).ok());
    std::string f;
    ASSERT_TRUE(reader.readField(f).ok());
    EXPECT_EQ(f, "C:/drawings/wall.dxf");
    ASSERT_TRUE(reader.readField(f).ok());
    EXPECT_EQ(f, "1");
    ASSERT_TRUE(reader.readField(f).ok());
    EXPECT_EQ(f, "");
    EXPECT_TRUE(reader.atEnd());
}

}  // namespace
}  // namespace tidex

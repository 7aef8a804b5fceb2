#include "cleaning/line_writer.h"

#include <gtest/gtest.h>

#include "cleaning/field_reader.h"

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
    std::string text;
    appendStringLine(text, "C:/drawings/wall.dxf");
    appendIntegerLine(text, 1);
    appendStringLine(text, "");
    EXPECT_EQ(text, "C:/drawings/wall.dxf\r\n 1\r\n\r\n");

    FieldReader reader;
    reader.openText(text);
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

// SPDX-License-Identifier: MIT
#include "cleaning/read/group_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_files.h"

namespace tidex {
namespace {

using Pairs = std::vector<std::pair<int, std::string>>;

struct Read {
    Pairs pairs;
    Status status;
};

Read readAll(const std::string& text) {
    test::TempDir dir;
    test::writeFile(dir.file("in.dxf"), text);
    LineReader lines;
    EXPECT_TRUE(lines.open(dir.file("in.dxf")).ok());
    GroupReader groups(lines);
    Read r;
    while (groups.next()) r.pairs.emplace_back(groups.code(), std::string(groups.value()));
    r.status = groups.status();
    if (!r.status.ok())
        r.status = Status::error(r.status.kind(), "in.dxf", r.status.line(), r.status.message());
    return r;
}

TEST(GroupReader, ReadsPairsAndSkipsComments) {
    const Read r =
        readAll("  0\r\nSECTION\r\n999\r\na comment\r\n  2\r\nENTITIES\r\n+10\n1.5\n-1\nx\n1071\n 7 \n");
    EXPECT_TRUE(r.status.ok()) << r.status.toString();
    EXPECT_EQ(r.pairs, (Pairs{{0, "SECTION"}, {2, "ENTITIES"}, {10, "1.5"}, {-1, "x"}, {1071, "7"}}));
}

TEST(GroupReader, TellsWhereAPairIsBad) {
    struct Case {
        const char* text;
        Status::Kind kind;
        std::string message;
    } cases[] = {
        {"0\nA\n10.0\n1\n", Status::Kind::BadGroupCode,
         "in.dxf:3: group code \"10.0\" is not a whole number"},
        {"0\nA\n\n1\n", Status::Kind::BadGroupCode, "in.dxf:3: group code \"\" is not a whole number"},
        {"0\nA\nHEADER\n", Status::Kind::BadGroupCode,
         "in.dxf:3: group code \"HEADER\" is not a whole number"},
        {"0\nA\n32768\nx\n", Status::Kind::BadGroupCode,
         "in.dxf:3: group code \"32768\" is not a whole number from -32768 to 32767"},
        {"0\nA\n-99999999999999999999\nx\n", Status::Kind::BadGroupCode,
         "in.dxf:3: group code \"-99999999999999999999\" is not a whole number from -32768 to 32767"},
        {"0\nA\n10", Status::Kind::UnexpectedEnd,
         "in.dxf:3: input ended after group code 10, before its value"},
        {"999\nlast words\n0", Status::Kind::UnexpectedEnd,
         "in.dxf:3: input ended after group code 0, before its value"},
    };
    for (const Case& c : cases) {
        const Read r = readAll(c.text);
        EXPECT_EQ(r.status.kind(), c.kind) << c.text;
        EXPECT_EQ(r.status.toString(), c.message);
    }
}

// A pass that has read a group code line itself hands it over with its value still to come.
TEST(GroupReader, GoesOnFromACodeReadBefore) {
    test::TempDir dir;
    test::writeFile(dir.file("in.dxf"), "2\nENTITIES\n0\nENDSEC\n");
    LineReader lines;
    ASSERT_TRUE(lines.open(dir.file("in.dxf")).ok());
    std::string_view code;
    ASSERT_TRUE(lines.next(code));
    GroupReader groups(lines);
    ASSERT_TRUE(groups.withCode(code));
    EXPECT_EQ(groups.code(), 2);
    EXPECT_EQ(groups.value(), "ENTITIES");
    EXPECT_EQ(groups.valueLine(), 2u);
    EXPECT_EQ(groups.codeLine(), 1u);
    ASSERT_TRUE(groups.next());
    EXPECT_EQ(groups.value(), "ENDSEC");
    EXPECT_FALSE(groups.next());
    EXPECT_TRUE(groups.status().ok());
}

}  // namespace
}  // namespace tidex

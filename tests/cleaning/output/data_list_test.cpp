// SPDX-License-Identifier: MIT
#include "cleaning/output/data_list.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace tidex {
namespace {

std::vector<std::string> sampleLines(std::size_t count) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t len = (i * 7) % 40;  // empty, short and longer than one fixed-size copy
        lines.push_back(std::string(len, static_cast<char>('a' + i % 26)));
    }
    return lines;
}

TEST(DataList, KeepsEveryLineInOrderAndItsBytesAreTheOutput) {
    // Enough lines to cross many index marks.
    std::vector<std::string> lines = sampleLines(1000);
    DataList list;
    std::string expected;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        list.append(lines[i]);
        expected += lines[i] + "\r\n";
    }
    ASSERT_EQ(list.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(list.at(i), lines[i]) << "line " << i;
    EXPECT_EQ(list.bytes(), expected);
}

TEST(DataList, GrowsPastItsFirstBufferAndEmptiesForTheNextPass) {
    DataList list;
    std::string big(1 << 20, 'x');
    for (int i = 0; i < 5; ++i) list.append(big);  // past the first 2 MiB buffer
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(list.at(4), big);
    EXPECT_EQ(list.bytes().size(), 5 * (big.size() + 2));

    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.bytes(), "");
    list.append("0");
    EXPECT_EQ(list.at(0), "0");
    EXPECT_EQ(list.bytes(), "0\r\n");

    DataList moved = std::move(list);
    EXPECT_EQ(moved.at(0), "0");
    EXPECT_TRUE(list.empty());
}

// A list that views a written file: lines found through the marks, and a file cut short by
// another program is noticed before a line is read from it.
TEST(DataList, ShowsAFileThroughItsMarks) {
    test::TempDir dir;
    std::vector<std::string> lines = sampleLines(1000);
    std::string bytes;
    std::vector<std::uint64_t> marks;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i % 32 == 0) marks.push_back(bytes.size());
        bytes += lines[i] + "\r\n";
    }
    test::writeFile(dir.file("out.dxf"), bytes + "EOF\r\n");  // the file may go on past the list
    DataList list;
    list.append("previous");
    ASSERT_TRUE(
        list.showFile(::open(dir.file("out.dxf").c_str(), O_RDONLY), bytes.size(), lines.size(), marks));
    ASSERT_EQ(list.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(list.at(i), lines[i]) << "line " << i;
    EXPECT_TRUE(list.bytes() == bytes);
    EXPECT_TRUE(list.intact());

    DataList moved = std::move(list);
    EXPECT_EQ(moved.at(999), lines[999]);
    ASSERT_EQ(::truncate(dir.file("out.dxf").c_str(), 10), 0);
    EXPECT_FALSE(moved.intact());
    moved.append("next");  // the lines that are gone are not copied
    EXPECT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved.bytes(), "next\r\n");
}

}  // namespace
}  // namespace tidex

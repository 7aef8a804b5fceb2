#include "cleaning/data_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    // Enough lines to cross many index marks, appended both ways.
    std::vector<std::string> lines = sampleLines(1000);
    DataList list;
    std::string expected;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string padded = lines[i] + std::string(DataList::kReadAhead, '#');
        if (i % 2)
            list.append(lines[i]);
        else
            list.appendPadded(std::string_view(padded.data(), lines[i].size()));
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

}  // namespace
}  // namespace tidex

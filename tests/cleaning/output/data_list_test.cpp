// SPDX-License-Identifier: MIT
#include "cleaning/output/data_list.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <optional>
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
    for (const std::string& l : lines) bytes += l + "\r\n";
    test::writeFile(dir.file("out.dxf"), bytes + "EOF\r\n");  // the file may go on past the list
    DataList list;
    list.append("previous");
    ASSERT_TRUE(list.showFile(::open(dir.file("out.dxf").c_str(), O_RDONLY), bytes.size(), lines.size()));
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

// A file of many lines, some longer than the marking thread's reads, and its lines.
struct ListedFile {
    std::vector<std::string> lines;
    std::string bytes;
};
ListedFile listedFile(std::size_t count) {
    ListedFile f;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t len = i % 50000 == 49999 ? (1u << 20) + i % 7 : (i * 13) % 70;
        f.lines.push_back(std::to_string(i) + std::string(len, static_cast<char>('a' + i % 26)));
        f.bytes += f.lines.back() + "\r\n";
    }
    return f;
}

int showWritten(const test::TempDir& dir, const std::string& name, const std::string& bytes) {
    test::writeFile(dir.file(name), bytes + "EOF\r\n");
    return ::open(dir.file(name).c_str(), O_RDONLY | O_CLOEXEC);
}

// A file shown with no marks is marked by the list's own thread: lines asked for at once, far
// ahead of it, wait for their marks, and every line is found, in any order.
TEST(DataList, FindsTheMarksOfAShownFileWhileItIsShown) {
    test::TempDir dir;
    const ListedFile f = listedFile(300000);
    DataList list;
    ASSERT_TRUE(list.showFile(showWritten(dir, "out.dxf", f.bytes), f.bytes.size(), f.lines.size()));
    ASSERT_EQ(list.size(), f.lines.size());
    for (std::size_t i : {f.lines.size() - 1, f.lines.size() / 2, std::size_t{0}, std::size_t{33}})
        EXPECT_EQ(list.at(i), f.lines[i]) << "line " << i;
    for (std::size_t i = f.lines.size(); i-- > 0;) ASSERT_EQ(list.at(i), f.lines[i]) << "line " << i;
    EXPECT_TRUE(list.bytes() == f.bytes);
}

// Whatever happens to a list while its marks are being found, the thread that finds them goes
// with the file it reads, and the list then holds what it was given.
TEST(DataList, ChangesWhileItsMarksAreFound) {
    test::TempDir dir;
    const ListedFile f = listedFile(300000);
    const ListedFile other = listedFile(100);
    struct Case {
        const char* name;
        // Changes the list, which may then be gone; the second list may take the first's lines.
        std::function<void(std::optional<DataList>&, DataList&, int otherFd)> change;
        const std::vector<std::string>* shown;  // what the list then shows
        const std::vector<std::string>* taken;  // what the second list then shows
    };
    const std::vector<std::string> none;
    const Case cases[] = {
        {"cleared", [](auto& l, auto&, int fd) { ::close(fd), l->clear(); }, &none, &none},
        {"shown another file",
         [&](auto& l, auto&, int fd) { l->showFile(fd, other.bytes.size(), other.lines.size()); },
         &other.lines, &none},
        {"replaced by a list in memory",
         [&](auto& l, auto&, int fd) {
             ::close(fd);
             DataList memory;
             for (const auto& line : other.lines) memory.append(line);
             *l = std::move(memory);
         },
         &other.lines, &none},
        {"moved to another", [](auto& l, auto& to, int fd) { ::close(fd), to = std::move(*l); }, &none,
         &f.lines},
        {"destroyed", [](auto& l, auto&, int fd) { ::close(fd), l.reset(); }, nullptr, &none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<DataList> list(std::in_place);
        DataList to;
        ASSERT_TRUE(list->showFile(showWritten(dir, "out.dxf", f.bytes), f.bytes.size(), f.lines.size()));
        c.change(list, to, showWritten(dir, "other.dxf", other.bytes));
        ASSERT_EQ(list.has_value(), c.shown != nullptr);
        for (const auto& [shown, lines] :
             {std::pair{list ? &*list : nullptr, c.shown}, std::pair{&to, c.taken}}) {
            if (shown == nullptr) continue;
            ASSERT_EQ(shown->size(), lines->size());
            for (std::size_t i = lines->size(); i-- > 0;)
                ASSERT_EQ(shown->at(i), (*lines)[i]) << "line " << i;
        }
    }
}

// Lines appended to a shown list take the file's lines into memory, marks and all, first; a file
// cut short by another program leaves the lines past its end unmarked, and asking for them does
// not wait for ever.
TEST(DataList, TakesAShownFileIntoMemoryOrFindsItCutShort) {
    test::TempDir dir;
    const ListedFile f = listedFile(300000);
    DataList list;
    ASSERT_TRUE(list.showFile(showWritten(dir, "out.dxf", f.bytes), f.bytes.size(), f.lines.size()));
    list.append("next");
    ASSERT_EQ(list.size(), f.lines.size() + 1);
    EXPECT_EQ(list.at(f.lines.size() - 1), f.lines.back());
    EXPECT_EQ(list.at(f.lines.size()), "next");

    const int fd = showWritten(dir, "cut.dxf", f.bytes);
    ASSERT_EQ(::truncate(dir.file("cut.dxf").c_str(), 100), 0);
    ASSERT_TRUE(list.showFile(fd, f.bytes.size(), f.lines.size()));
    EXPECT_FALSE(list.intact());
    EXPECT_EQ(list.at(0), f.lines[0]);
    EXPECT_EQ(list.at(f.lines.size() - 1), "");
}

}  // namespace
}  // namespace tidex

#include "cleaning/safe_output.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tests/support/test_files.h"

namespace tidex {
namespace {

namespace fs = std::filesystem;

TEST(SafeOutputFile, ReplacesTheTargetOnlyOnCommitAndKeepsItsPermissions) {
    test::TempDir dir;
    std::string target = dir.file("out.dxf");
    test::writeFile(target, "old");
    ::chmod(target.c_str(), 0640);

    SafeOutputFile out;
    ASSERT_TRUE(out.open(target).ok());
    ASSERT_TRUE(out.write("0\r\n").ok());
    ASSERT_TRUE(out.write(std::string(1 << 20, 'x')).ok());  // past the small-write buffer
    ASSERT_TRUE(out.write("-1\r\n").ok());
    EXPECT_EQ(test::readFile(target), "old");  // nothing visible before the commit
    ASSERT_TRUE(out.commit().ok());

    EXPECT_EQ(test::readFile(target), "0\r\n" + std::string(1 << 20, 'x') + "-1\r\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.dxf"});
}

TEST(SafeOutputFile, WithoutCommitTheTargetStaysAndNoTemporaryFileRemains) {
    test::TempDir dir;
    std::string target = dir.file("out.dxf");
    test::writeFile(target, "old");
    {
        SafeOutputFile out;
        ASSERT_TRUE(out.open(target).ok());
        ASSERT_TRUE(out.write("new").ok());
#if defined(TIDEX_NAMED_TEMPORARIES)
        EXPECT_EQ(dir.entries().size(), 2u);
#else
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.dxf"}) << "the temporary file has no name";
#endif
    }
    EXPECT_EQ(test::readFile(target), "old");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.dxf"});
}

TEST(SafeOutputFile, WritesThroughALinkAndKeepsTheLink) {
    test::TempDir dir;
    fs::create_directory(dir.path() / "real");
    std::string real = dir.file("real/drawing.dxf");
    test::writeFile(real, "old");
    fs::create_symlink(real, dir.path() / "link.dxf");

    SafeOutputFile out;
    ASSERT_TRUE(out.open(dir.file("link.dxf")).ok());
    ASSERT_TRUE(out.write("new").ok());
    ASSERT_TRUE(out.commit().ok());
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.dxf"));
    EXPECT_EQ(test::readFile(real), "new");
}

TEST(SafeOutputFile, RefusesTargetsItCannotWrite) {
    test::TempDir dir;
    test::writeFile(dir.file("file"), "x");
    struct Case {
        std::string target, message;
    } cases[] = {
        {"", "(no output file): no output file is named"},
        {dir.path().string(), dir.path().string() + ": cannot be written: it is a folder, not a file"},
        {dir.file("missing/out.dxf"), dir.file("missing/out.dxf") + ": cannot be written: its folder " +
                                          dir.file("missing") + " does not exist"},
        {dir.file("file/out.dxf"),
         dir.file("file/out.dxf") + ": cannot be written: " + dir.file("file") + " is not a folder"},
        {dir.file("file/sub/out.dxf"), dir.file("file/sub/out.dxf") + ": cannot be written: its folder " +
                                           dir.file("file/sub") + ": Not a directory"},
    };
    for (const Case& c : cases) {
        SafeOutputFile out;
        Status s = out.open(c.target);
        EXPECT_EQ(s.kind(), Status::Kind::OpenOutput) << c.target;
        EXPECT_EQ(s.toString(), c.message);
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"file"});
}

// Large page-aligned blocks bypass the page cache where the file system allows it, and fall back
// to plain writes where it does not (a memory file system, say); the file is the same either way.
TEST(SafeOutputFile, LargeAlignedBlocksReachTheFileWhole) {
    const std::size_t size = (9u << 20) + 4096 + 123;  // one direct chunk, a short one, an unaligned end
    void* raw = nullptr;
    ASSERT_EQ(::posix_memalign(&raw, 4096, size), 0);
    std::unique_ptr<char, decltype(&std::free)> block(static_cast<char*>(raw), &std::free);
    for (std::size_t i = 0; i < size; ++i) block.get()[i] = static_cast<char>('a' + i * 7 % 26);
    std::string_view bytes(block.get(), size);

    test::TempDir disk;
    std::vector<std::string> folders = {disk.path().string()};
    if (fs::is_directory("/dev/shm")) folders.push_back("/dev/shm");
    for (const std::string& folder : folders) {
        std::string target = folder + "/tidex-direct-" + std::to_string(::getpid()) + ".dxf";
        SafeOutputFile out;
        ASSERT_TRUE(out.open(target).ok()) << folder;
        ASSERT_TRUE(out.write(bytes).ok()) << folder;
        ASSERT_TRUE(out.write("EOF\r\n").ok());
        ASSERT_TRUE(out.write(bytes).ok());  // now at an unaligned place in the file
        ASSERT_TRUE(out.commit().ok()) << folder;
        EXPECT_TRUE(test::readFile(target) == std::string(bytes) + "EOF\r\n" + std::string(bytes)) << folder;
        fs::remove(target);
    }
}

}  // namespace
}  // namespace tidex

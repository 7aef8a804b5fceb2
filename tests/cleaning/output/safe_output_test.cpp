// SPDX-License-Identifier: MIT
#include "cleaning/output/safe_output.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>

#include "tests/faults/fault_support.h"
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
    // A link that leads nowhere stays a link: replacing it with a plain file would lose where it pointed.
    fs::create_symlink(dir.file("gone.dxf"), dir.path() / "dangling");
    fs::create_symlink("loop-b", dir.path() / "loop-a");
    fs::create_symlink("loop-a", dir.path() / "loop-b");
    fs::create_symlink(dir.file("gone\n.dxf"), dir.path() / "dangling-nl");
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
        {dir.file("dangling"), dir.file("dangling") + ": cannot be written: it is a link to " +
                                   dir.file("gone.dxf") + ", which does not exist"},
        {dir.file(std::string(256, 'n')),
         dir.file(std::string(256, 'n')) + ": cannot be written: File name too long"},
        {dir.file("loop-a"),
         dir.file("loop-a") + ": cannot be written: it is a link that leads round in a loop"},
        // A folder or link target named with a line end is quoted like the file, so the message
        // stays on one line.
        {dir.file("two\nlines/out.dxf"), "\"" + dir.file("two\\nlines/out.dxf") +
                                             "\": cannot be written: its folder \"" +
                                             dir.file("two\\nlines") + "\" does not exist"},
        {dir.file("dangling-nl"), dir.file("dangling-nl") + ": cannot be written: it is a link to \"" +
                                      dir.file("gone\\n.dxf") + "\", which does not exist"},
    };
    for (const Case& c : cases) {
        SafeOutputFile out;
        Status s = out.open(c.target);
        EXPECT_EQ(s.kind(), Status::Kind::OpenOutput) << c.target;
        EXPECT_EQ(s.toString(), c.message);
    }
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"dangling", "dangling-nl", "file", "loop-a", "loop-b"}));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling"));
}

// Large page-aligned blocks bypass the page cache where the file system allows it, and fall back
// to plain writes where it does not (a memory file system, say); the file is the same either way.
TEST(SafeOutputFile, LargeAlignedBlocksReachTheFileWhole) {
    const std::size_t size = (9u << 20) + 4096 + 123;  // one direct write, a short one, an unaligned end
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

// Opens, writes and commits target; the outcome as the Status the caller would see.
Status replaceWith(const std::string& target, std::string_view bytes) {
    SafeOutputFile out;
    Status s = out.open(target);
    if (s.ok()) s = out.write(bytes);
    if (s.ok()) s = out.commit();
    return s;
}

// The temporary file needs no more room in the name than the target has: the longest name the
// file system takes works.
TEST(SafeOutputFile, TargetNamesOfEveryValidLengthWork) {
    test::TempDir dir;
    for (std::size_t length : {1u, 241u, 242u, 255u}) {
        std::string target = dir.file(std::string(length, 'n'));
        test::writeFile(target, "old");
        Status s = replaceWith(target, "new");
        EXPECT_TRUE(s.ok()) << length << ": " << s.toString();
        EXPECT_EQ(test::readFile(target), "new") << length;
        fs::remove(target);
    }
    EXPECT_TRUE(dir.entries().empty());
}

// In a sticky world-writable folder such as /tmp anyone may put a link under the name a victim
// is about to write; the kernel refuses to follow it when asked to, and so do we whether or not
// it is asked. Links of the user and of the folder's owner are followed as anywhere else.
TEST(SafeOutputFile, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "links owned by other users can only be made by root";
    test::TempDir dir;
    const uid_t folderOwner = 4243, stranger = 4242;
    fs::create_directory(dir.path() / "shared");
    ASSERT_EQ(::chown(dir.file("shared").c_str(), folderOwner, folderOwner), 0);
    ASSERT_EQ(::chmod(dir.file("shared").c_str(), 01777), 0);
    const std::string victim = dir.file("bashrc");
    const std::string link = dir.file("shared/out.dxf");
    struct Case {
        uid_t linkOwner;
        bool followed;
    } cases[] = {{stranger, false}, {folderOwner, true}, {::geteuid(), true}};
    for (const Case& c : cases) {
        test::writeFile(victim, "alias ls='ls -F'\n");
        fs::remove(link);
        fs::create_symlink(victim, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        Status s = replaceWith(link, "0\r\nEOF\r\n");
        EXPECT_TRUE(fs::is_symlink(link)) << c.linkOwner;
        if (c.followed) {
            EXPECT_TRUE(s.ok()) << c.linkOwner << ": " << s.toString();
            EXPECT_EQ(test::readFile(victim), "0\r\nEOF\r\n") << c.linkOwner;
        } else {
            EXPECT_EQ(s.kind(), Status::Kind::OpenOutput);
            EXPECT_EQ(s.toString(),
                      link + ": cannot be written: it is a link another user put in the shared folder " +
                          dir.file("shared") + ", and such links are not followed");
            EXPECT_EQ(test::readFile(victim), "alias ls='ls -F'\n");
        }
    }
    EXPECT_EQ(fs::directory_iterator(dir.path() / "shared")->path().filename(), "out.dxf");

    // The user's own link, elsewhere, that leads on to the planted one.
    test::writeFile(victim, "alias ls='ls -F'\n");
    ASSERT_EQ(::lchown(link.c_str(), stranger, stranger), 0);
    fs::create_symlink(link, dir.path() / "mine.dxf");
    Status s = replaceWith(dir.file("mine.dxf"), "0\r\nEOF\r\n");
    EXPECT_EQ(s.toString(), dir.file("mine.dxf") + ": cannot be written: it leads to " + link +
                                ", a link another user put in the shared folder " + dir.file("shared") +
                                ", and such links are not followed");
    EXPECT_EQ(test::readFile(victim), "alias ls='ls -F'\n");
}

// What the user may not write is not replaced either, though the folder would allow the rename; a
// folder that stands in the way is named with its reason. Run as nobody, since root may write anything.
TEST(SafeOutputFile, RefusesWhatTheUserMayNotReplace) {
    if (!test::canActAsNobody()) GTEST_SKIP() << test::kNeedsRoot;
    const test::Nobody nobody = test::nobody();
    test::TempDir dir;
    if (!test::openToNobody(dir.path())) GTEST_SKIP() << test::kNobodyLockedOut;
    auto folder = [&](const char* name, mode_t mode, uid_t owner) {
        fs::create_directory(dir.path() / name);
        ::chown(dir.file(name).c_str(), owner, owner);
        ::chmod(dir.file(name).c_str(), mode);
        return dir.file(name);
    };
    auto file = [&](const std::string& path, mode_t mode, uid_t owner) {
        test::writeFile(path, "old");
        ::chown(path.c_str(), owner, owner);
        ::chmod(path.c_str(), mode);
        return path;
    };
    const std::string mine = folder("mine", 0755, nobody.uid);
    const std::string open = folder("open", 0777, 0);
    const std::string locked = folder("locked", 0755, nobody.uid);
    const std::string sticky = folder("sticky", 01777, 0);
    struct Case {
        std::string target, message;
    } cases[] = {
        {file(mine + "/read-only.dxf", 0444, nobody.uid), ": cannot be written: it is read-only"},
        {file(open + "/theirs.dxf", 0644, 0), ": cannot be written: it is not yours to write"},
        {file(locked + "/out.dxf", 0644, nobody.uid),
         ": cannot be written: its folder " + locked + " does not allow new files: Permission denied"},
        {file(sticky + "/shared.dxf", 0666, 0), ": cannot be written: its folder " + sticky +
                                                    " is sticky, so only the file's owner may replace it: "
                                                    "Operation not permitted"},
    };
    ::chmod(locked.c_str(), 0555);
    for (const Case& c : cases) {
        struct stat before {};
        ::stat(c.target.c_str(), &before);
        test::ChildOutcome done =
            test::runInChild({.seconds = 30, .asNobody = true}, [&] { return replaceWith(c.target, "new"); });
        ASSERT_TRUE(done.finished) << c.target;
        EXPECT_EQ(done.kind, Status::Kind::OpenOutput) << c.target;
        EXPECT_EQ(done.text, c.target + c.message);
        struct stat after {};
        ::stat(c.target.c_str(), &after);
        EXPECT_EQ(test::readFile(c.target), "old") << c.target;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.target;
        EXPECT_EQ(fs::directory_iterator(fs::path(c.target).parent_path())->path(), c.target);
    }
}

// An access ACL written as Linux stores it: a version word, then tag, permissions and id per entry.
std::string acl(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    std::string blob;
    auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) blob += static_cast<char>(value >> (8 * i) & 0xff);
    };
    put(2, 4);
    for (const auto& [tag, perms, id] : entries) {
        put(tag, 2);
        put(perms, 2);
        put(id, 4);
    }
    return blob;
}

std::string attribute(const std::string& path, const char* name) {
    char value[256];
    ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(n));
}

// The replaced file keeps what the old one carried beside its bytes. An ACL whose mask is wider
// than its group entry (here: the group may read, a named user may write) must not turn into
// group write permission on a plain file.
TEST(SafeOutputFile, TheNewFileKeepsAttributesAndACL) {
    test::TempDir dir;
    const std::string target = dir.file("out.dxf");
    test::writeFile(target, "old");
    ::chmod(target.c_str(), 0640);
    if (::setxattr(target.c_str(), "user.tidex.origin", "survey", 6, 0) != 0)
        GTEST_SKIP() << "this file system takes no extended attributes: " << std::strerror(errno);
    constexpr std::uint32_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
    const std::string access =
        acl({{kUserObj, 6, ~0u}, {kUser, 6, 4242}, {kGroupObj, 4, ~0u}, {kMask, 6, ~0u}, {kOther, 0, ~0u}});
    bool aclTaken =
        ::setxattr(target.c_str(), "system.posix_acl_access", access.data(), access.size(), 0) == 0;

    ASSERT_TRUE(replaceWith(target, "new").ok());
    EXPECT_EQ(test::readFile(target), "new");
    EXPECT_EQ(attribute(target, "user.tidex.origin"), "survey");
    if (aclTaken) {
        EXPECT_EQ(attribute(target, "system.posix_acl_access"), access);
        EXPECT_EQ(
            fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write)
            << "the mode shows the ACL's mask, as before";
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.dxf"});
}

// Root keeps the owner and group of the file it replaces; a user who cannot give the new file the
// old group does not pass the old group's permissions on to their own group.
TEST(SafeOutputFile, OwnerAndGroupAreKeptOrTheirPermissionsDropped) {
    if (!test::canActAsNobody()) GTEST_SKIP() << test::kNeedsRoot;
    const test::Nobody nobody = test::nobody();
    test::TempDir dir;
    if (!test::openToNobody(dir.path())) GTEST_SKIP() << test::kNobodyLockedOut;
    ::chown(dir.path().c_str(), nobody.uid, nobody.gid);
    const std::string users = dir.file("users.dxf");
    test::writeFile(users, "old");
    ::chown(users.c_str(), nobody.uid, nobody.gid);
    ::chmod(users.c_str(), 0664);
    ASSERT_TRUE(replaceWith(users, "new").ok());
    struct stat st {};
    ::stat(users.c_str(), &st);
    EXPECT_EQ(st.st_uid, nobody.uid);
    EXPECT_EQ(st.st_gid, nobody.gid);
    EXPECT_EQ(st.st_mode & 07777, 0664u);

    // nobody's own file, but in root's group, which nobody is not a member of.
    const std::string grouped = dir.file("grouped.dxf");
    test::writeFile(grouped, "old");
    ::chown(grouped.c_str(), nobody.uid, 0);
    ::chmod(grouped.c_str(), 0664);
    test::ChildOutcome done =
        test::runInChild({.seconds = 30, .asNobody = true}, [&] { return replaceWith(grouped, "new"); });
    ASSERT_TRUE(done.finished);
    EXPECT_EQ(done.text, "");
    ::stat(grouped.c_str(), &st);
    EXPECT_EQ(test::readFile(grouped), "new");
    EXPECT_EQ(st.st_gid, nobody.gid);
    EXPECT_EQ(st.st_mode & 07777, 0604u) << "the group bits were meant for another group";
}

// A signal that ends the program part-way through a write leaves the old file and no temporary
// file, and still ends it as the signal would have (the parent sees the signal). A signal the
// program ignores, as under nohup, stays ignored.
TEST(SafeOutputFile, InterruptedWriteLeavesTheOldFileAndNoTemporaryFile) {
    struct Case {
        int signal;
        bool ignored;
    } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGPIPE, false}, {SIGHUP, true}};
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string target = dir.file("out.dxf");
        test::writeFile(target, "old");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            if (c.ignored) ::signal(c.signal, SIG_IGN);
            SafeOutputFile out;
            if (!out.open(target).ok() || !out.write(std::string(1 << 20, 'x')).ok()) ::_exit(3);
            (void)::write(ready[1], "w", 1);
            for (int i = 0; i < 3000; ++i) ::usleep(1000);
            ::_exit(0);
        }
        ::close(ready[1]);
        char mark = 0;
        ASSERT_EQ(::read(ready[0], &mark, 1), 1) << c.signal;
        ::close(ready[0]);
        ::kill(pid, c.signal);
        if (c.ignored) {
            ::usleep(100000);
            EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0)
                << "an ignored " << strsignal(c.signal) << " ended it";
            ::kill(pid, SIGTERM);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << c.signal;
        EXPECT_EQ(WTERMSIG(status), c.ignored ? SIGTERM : c.signal);
        EXPECT_EQ(test::readFile(target), "old") << c.signal;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.dxf"}) << strsignal(c.signal);
    }
}

}  // namespace
}  // namespace tidex

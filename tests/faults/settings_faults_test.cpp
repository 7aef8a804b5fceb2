// SPDX-License-Identifier: MIT
// Saving and creating tx.ini on a failing file system: the old file stays whole, the message
// names the file and the cause, and no temporary file stays behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "tests/faults/fault_support.h"
#include "tests/support/test_files.h"

namespace tidex {
namespace {

namespace fs = std::filesystem;

const std::string kOldFile = " 1\r\n 0\r\n2\r\n 1\r\n/home/u/wall.dxf\r\nEND\r\n/home/u/out.dxf\r\n";

// A record whose file is about 30 KB, far past the file-size limit below.
Settings largeRecord() {
    Settings r;
    r.removeLines = 1;
    r.linesToRemove = "4";
    for (int i = 0; i < 500; ++i) {
        r.inputHistory.push_back("/home/u/drawings/part-" + std::to_string(i) + ".dxf");
        r.outputHistory.push_back("/home/u/clean/part-" + std::to_string(i) + ".dxf");
    }
    return r;
}

TEST(SettingsSave, DiskFullKeepsTheOldFile) {
    test::TempDir dir;
    const std::string path = dir.file("tx.ini");
    test::writeFile(path, kOldFile);

    test::ChildOutcome done = test::runInChild({4096, 60}, [&] { return saveSettings(path, largeRecord()); });
    ASSERT_TRUE(done.finished) << "the child died of signal " << done.signal;
    EXPECT_EQ(done.kind, Status::Kind::WriteOutput);
    EXPECT_EQ(done.text, path + ": writing failed, the file was left as it was: File too large");
    EXPECT_EQ(test::readFile(path), kOldFile);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"tx.ini"});
}

TEST(SettingsSave, SmallFileSystemKeepsTheOldFile) {
    test::TempDir dir;
    test::SmallFileSystem disk(dir.path(), "size=16k");
    if (!disk.works()) GTEST_SKIP() << "mounting a small file system needs privileges this run does not have";
    const std::string path = dir.file("tx.ini");
    test::writeFile(path, kOldFile);

    Status s = saveSettings(path, largeRecord());
    EXPECT_EQ(s.kind(), Status::Kind::WriteOutput);
    EXPECT_EQ(s.toString(), path + ": writing failed, the file was left as it was: No space left on device");
    EXPECT_EQ(test::readFile(path), kOldFile);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"tx.ini"});
}

TEST(SettingsSave, FolderNotWritableKeepsTheOldFile) {
    test::TempDir dir;
    const std::string path = dir.file("tx.ini");
    test::writeFile(path, kOldFile);
    test::UnwritableFolder locked(dir.path());
    if (!locked.works())
        GTEST_SKIP() << "this machine allows neither the immutable flag nor a read-only folder";

    Status s = saveSettings(path, largeRecord());
    EXPECT_EQ(s.kind(), Status::Kind::OpenOutput) << locked.means();
    EXPECT_EQ(s.toString(), path + ": cannot be written: its folder " + dir.path().string() +
                                " does not allow new files: " + systemReason(locked.refusal()))
        << locked.means();
    EXPECT_EQ(test::readFile(path), kOldFile);
    EXPECT_TRUE(test::temporariesIn(dir.path()).empty());
}

TEST(SettingsLoad, DefaultsThatCannotBeCreatedAreReported) {
    test::TempDir dir;
    const std::string path = dir.file("tx.ini");
    test::UnwritableFolder locked(dir.path());
    if (!locked.works())
        GTEST_SKIP() << "this machine allows neither the immutable flag nor a read-only folder";

    LoadResult loaded = loadSettings(path);
    EXPECT_EQ(loaded.outcome, LoadResult::Outcome::Failed) << locked.means();
    EXPECT_EQ(loaded.status.toString(), path + ": cannot be written: its folder " + dir.path().string() +
                                            " does not allow new files: " + systemReason(locked.refusal()));
    EXPECT_TRUE(dir.entries().empty());
}

// A tx.ini the user made read-only, and one in a folder the user made read-only, are kept, and
// the message says which of the two stands in the way. Run as nobody: root may write either.
TEST(SettingsSave, ReadOnlyFileOrFolderIsKeptAndNamed) {
    if (!test::canActAsNobody()) GTEST_SKIP() << test::kNeedsRoot;
    const test::Nobody nobody = test::nobody();
    test::TempDir dir;
    if (!test::openToNobody(dir.path())) GTEST_SKIP() << test::kNobodyLockedOut;
    struct Case {
        const char* folder;
        mode_t folderMode, fileMode;
        std::string message;
    } cases[] = {
        {"file", 0755, 0444, ": cannot be written: it is read-only"},
        {"folder", 0555, 0644,
         ": cannot be written: its folder {folder} does not allow new files: Permission denied"},
    };
    for (Case& c : cases) {
        const std::string folder = dir.file(c.folder);
        const std::string path = folder + "/tx.ini";
        fs::create_directory(folder);
        test::writeFile(path, kOldFile);
        ::chown(folder.c_str(), nobody.uid, nobody.gid);
        ::chown(path.c_str(), nobody.uid, nobody.gid);
        ::chmod(path.c_str(), c.fileMode);
        ::chmod(folder.c_str(), c.folderMode);
        if (auto at = c.message.find("{folder}"); at != std::string::npos) c.message.replace(at, 8, folder);

        test::ChildOutcome done = test::runInChild({.seconds = 30, .asNobody = true},
                                                   [&] { return saveSettings(path, largeRecord()); });
        ASSERT_TRUE(done.finished) << c.folder;
        EXPECT_EQ(done.kind, Status::Kind::OpenOutput) << c.folder;
        EXPECT_EQ(done.text, path + c.message);
        EXPECT_EQ(test::readFile(path), kOldFile) << c.folder;
        EXPECT_EQ(fs::directory_iterator(folder)->path(), path);
    }
}

}  // namespace
}  // namespace tidex

// SPDX-License-Identifier: MIT
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>

#include "settings/field_reader.h"
#include "tests/support/idle_pipe.h"
#include "tests/support/test_files.h"

namespace tidex {

void PrintTo(const Settings& s, std::ostream* os) {
    *os << "{" << s.stripHeader << ", " << s.removeLines << ", \"" << s.linesToRemove << "\", "
        << s.addExtraFace << ", in {";
    for (const auto& e : s.inputHistory) *os << '"' << e << "\" ";
    *os << "}, out {";
    for (const auto& e : s.outputHistory) *os << '"' << e << "\" ";
    *os << "}, super " << s.superClean << "}";
}

namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;
using Outcome = LoadResult::Outcome;

Settings record(std::int16_t strip, std::int16_t remove, std::string lines, std::int16_t add,
                std::vector<std::string> in, std::vector<std::string> out) {
    return Settings{strip, remove, std::move(lines), add, std::move(in), std::move(out)};
}

// Every file and folder below root, with the bytes of each file, so a test can show that a
// failure lost nothing and left no temporary file behind.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
    std::map<std::string, std::string> all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        std::string name = std::filesystem::relative(e.path(), root).string();
        all[name] = e.is_regular_file() && !e.is_symlink() ? readFile(e.path().string()) : "<not a file>";
    }
    return all;
}

// ---- Save, then load: what Save writes, byte for byte, and that Load gives the record back ----

struct RoundTrip {
    const char* name;
    Settings saved;
    std::string file;                // what Save must write
    std::optional<Settings> loaded;  // what Load gives back, when it is not the saved record
};
void PrintTo(const RoundTrip& c, std::ostream* os) {
    *os << c.name;
}

class SettingsRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(SettingsRoundTrip, SavedFileLoadsBack) {
    const RoundTrip& c = GetParam();
    TempDir dir;
    std::string path = dir.file("tx.ini");
    ASSERT_TRUE(saveSettings(path, c.saved).ok());
    EXPECT_EQ(readFile(path), c.file);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"tx.ini", "tx2.ini"}));
    EXPECT_EQ(readFile(dir.file("tx2.ini")), c.saved.superClean != 0 ? "1\r\n" : "0\r\n");

    LoadResult result = loadSettings(path);
    ASSERT_EQ(result.outcome, Outcome::Read) << result.status.toString();
    EXPECT_EQ(result.record, c.loaded.value_or(c.saved));
}

const RoundTrip kRoundTrips[] = {
    {"BothHistoriesEmpty", record(0, 0, "0", 0, {}, {}), " 0\r\n 0\r\n0\r\n 0\r\nEND\r\n", {}},
    {"StatesSet",
     record(1, 1, "12", 1, {"/d/a.dxf"}, {"/d/b.dxf"}),
     " 1\r\n 1\r\n12\r\n 1\r\n/d/a.dxf\r\nEND\r\n/d/b.dxf\r\n",
     {}},
    {"Duplicates",
     record(0, 1, "3", 0, {"a.dxf", "a.dxf", "b.dxf", "a.dxf"}, {"o.dxf", "o.dxf"}),
     " 0\r\n 1\r\n3\r\n 0\r\na.dxf\r\na.dxf\r\nb.dxf\r\na.dxf\r\nEND\r\no.dxf\r\no.dxf\r\n",
     {}},
    // Blanks at either end would be trimmed by the reader, so such entries go in quotes; blanks
    // inside an entry need none.
    {"BlanksAroundEntries",
     record(0, 0, " 4", 0, {" lead.dxf", "trail.dxf ", "\ttab.dxf\t", "my file.dxf"}, {"  "}),
     " 0\r\n 0\r\n\" 4\"\r\n 0\r\n\" lead.dxf\"\r\n\"trail.dxf \"\r\n\"\ttab.dxf\t\"\r\nmy "
     "file.dxf\r\nEND\r\n\"  \"\r\n",
     {}},
    {"EntryWithComma",
     record(0, 0, "0", 0, {"/d/a,b.dxf", "c.dxf"}, {",", "/d/x, y.dxf"}),
     " 0\r\n 0\r\n0\r\n 0\r\n\"/d/a,b.dxf\"\r\nc.dxf\r\nEND\r\n\",\"\r\n\"/d/x, y.dxf\"\r\n",
     {}},
    {"LinesTextWithComma",
     record(1, 1, "1,2", 0, {"in.dxf"}, {"out.dxf"}),
     " 1\r\n 1\r\n\"1,2\"\r\n 0\r\nin.dxf\r\nEND\r\nout.dxf\r\n",
     {}},
    // The output history has no separator test, so an entry named end stays an entry.
    {"EndInOutputHistory",
     record(0, 0, "0", 0, {"a.dxf"}, {"end", "END", "b.dxf"}),
     " 0\r\n 0\r\n0\r\n 0\r\na.dxf\r\nEND\r\nend\r\nEND\r\nb.dxf\r\n",
     {}},
    {"BytesOutsideAscii",
     record(0, 0, "0", 0, {"/home/j\xc3\xbcrgen/pl\xe4n.dxf"}, {}),
     " 0\r\n 0\r\n0\r\n 0\r\n/home/j\xc3\xbcrgen/pl\xe4n.dxf\r\nEND\r\n",
     {}},
    // A NUL is a byte like any other here; the window refuses to open such a name.
    {"NulInAnEntry",
     record(0, 0, "0", 0, {std::string("a\0b.dxf", 7)}, {std::string("\0", 1)}),
     std::string(" 0\r\n 0\r\n0\r\n 0\r\na\0b.dxf\r\nEND\r\n\0\r\n", 32),
     {}},
    // An empty text is an empty line and reads back empty; empty history entries are skipped.
    {"EmptyTextAndEntries", record(0, 0, "", 0, {"", "a.dxf", ""}, {""}),
     " 0\r\n 0\r\n\r\n 0\r\n\r\na.dxf\r\n\r\nEND\r\n\r\n", record(0, 0, "", 0, {"a.dxf"}, {})},
    // A state is written as the number it holds; only 0 reads back as 0.
    {"StatesOutsideZeroAndOne", record(2, -1, "0", 0, {}, {}), " 2\r\n-1\r\n0\r\n 0\r\nEND\r\n",
     record(1, 1, "0", 0, {}, {})},
};

INSTANTIATE_TEST_SUITE_P(Records, SettingsRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Load of files as they are found ----

struct LoadCase {
    const char* name;
    std::string file;
    Settings loaded;
};
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(SettingsLoad, ReadsTheRecord) {
    const LoadCase& c = GetParam();
    TempDir dir;
    std::string path = dir.file("tx.ini");
    writeFile(path, c.file);
    LoadResult result = loadSettings(path);
    ASSERT_EQ(result.outcome, Outcome::Read) << result.status.toString();
    EXPECT_EQ(result.record, c.loaded);
    EXPECT_EQ(readFile(path), c.file);
}

const LoadCase kLoads[] = {
    {"DefaultFile", "0\r\n0\r\n0\r\n0\r\nc1\r\nEnd\r\nc2\r\n", record(0, 0, "0", 0, {"c1"}, {"c2"})},
    // The integer line " 0" loses its blank; "00", text and an empty line are not "0".
    {"OnlyZeroLoadsAsZero", " 0\r\n00\r\n7\r\n\r\nEND\r\n", record(0, 1, "7", 1, {}, {})},
    {"AnyOtherStateLoadsAsOne", "x\r\n 1\r\n\r\n 0 \r\nEND\r\n", record(1, 1, "", 0, {}, {})},
    {"EmptyLinesSkipped", " 0\r\n 0\r\n0\r\n 0\r\n\r\na.dxf\r\n\r\n\r\nEND\r\n\r\nb.dxf\r\n\r\n",
     record(0, 0, "0", 0, {"a.dxf"}, {"b.dxf"})},
    // The fourth field already closes the (empty) input history; the separator that follows is
    // an ordinary output entry.
    {"FourthFieldIsEnd", " 0\r\n 0\r\n0\r\neNd\r\na.dxf\r\nEND\r\nb.dxf\r\n",
     record(0, 0, "0", 1, {}, {"a.dxf", "END", "b.dxf"})},
    // A file named end ends the input history there; the rest, separator included, is output.
    {"InputEntryNamedEnd", " 0\r\n 0\r\n0\r\n 0\r\na.dxf\r\nend\r\nb.dxf\r\nEND\r\nc.dxf\r\n",
     record(0, 0, "0", 0, {"a.dxf"}, {"b.dxf", "END", "c.dxf"})},
    // Files written before entries were quoted: a comma splits an entry, as it always did.
    {"OldCommaEntrySplits", " 0\r\n 0\r\n0\r\n 0\r\n/d/a,b.dxf\r\nEND\r\nx, y\r\n",
     record(0, 0, "0", 0, {"/d/a", "b.dxf"}, {"x", "y"})},
    {"OldCommaLinesTextShifts", " 0\r\n 0\r\n1,2\r\n 0\r\na.dxf\r\nEND\r\n",
     record(0, 0, "1", 1, {"0", "a.dxf"}, {})},
    {"OldBlanksTrimmed", " 0\r\n 0\r\n0\r\n 0\r\n  a.dxf  \r\nEND\r\n", record(0, 0, "0", 0, {"a.dxf"}, {})},
    {"LfLinesAndNoLastLineEnd", "0\n1\n5\n0\na.dxf\nend\nb.dxf", record(0, 1, "5", 0, {"a.dxf"}, {"b.dxf"})},
};

INSTANTIATE_TEST_SUITE_P(Files, SettingsLoad, testing::ValuesIn(kLoads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsDefaults, MissingFileIsCreatedWithItsFoldersThenLoads) {
    TempDir dir;
    std::string path = dir.file("cfg/tidex/tx.ini");
    LoadResult first = loadSettings(path);
    ASSERT_EQ(first.outcome, Outcome::Created) << first.status.toString();
    EXPECT_TRUE(first.status.ok());
    EXPECT_EQ(readFile(path), "0\r\n0\r\n0\r\n0\r\nc1\r\nEnd\r\nc2\r\n");
    EXPECT_EQ(snapshot(dir.path()).size(), 3u) << "cfg, cfg/tidex and the file, no temporary file";

    LoadResult second = loadSettings(path);
    ASSERT_EQ(second.outcome, Outcome::Read) << second.status.toString();
    EXPECT_EQ(second.record, record(0, 0, "0", 0, {"c1"}, {"c2"}));
}

TEST(SettingsDefaults, SaveCreatesMissingFolders) {
    TempDir dir;
    std::string path = dir.file("a/b/tx.ini");
    ASSERT_TRUE(saveSettings(path, record(1, 0, "2", 1, {"x"}, {})).ok());
    EXPECT_EQ(readFile(path), " 1\r\n 0\r\n2\r\n 1\r\nx\r\nEND\r\n");
}

TEST(SettingsDefaults, SaveReplacesTheOldFileWhole) {
    TempDir dir;
    std::string path = dir.file("tx.ini");
    writeFile(path, " 1\r\n 1\r\n9\r\n 1\r\nold-1\r\nold-2\r\nold-3\r\nEND\r\nold-4\r\n");
    ASSERT_TRUE(saveSettings(path, record(0, 0, "0", 0, {}, {})).ok());
    EXPECT_EQ(readFile(path), " 0\r\n 0\r\n0\r\n 0\r\nEND\r\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"tx.ini", "tx2.ini"}));
}

// ---- The "Super Clean" state, in tx2.ini beside tx.ini ----

Settings withSuperClean(Settings s, std::int16_t state) {
    s.superClean = state;
    return s;
}

// tx.ini keeps its layout: an older version reads a file saved with Super Clean on exactly as one
// saved with it off, and its output history still runs to the end of the file.
TEST(SettingsSuperClean, StateRoundTripsBesideAnUnchangedTxIni) {
    TempDir dir;
    const std::string path = dir.file("tx.ini");
    const Settings plain = record(1, 0, "2", 1, {"a.dxf"}, {"b.dxf", "c.dxf"});
    ASSERT_TRUE(saveSettings(path, plain).ok());
    const std::string before = readFile(path);
    ASSERT_TRUE(saveSettings(path, withSuperClean(plain, 1)).ok());
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(readFile(dir.file("tx2.ini")), "1\r\n");
    LoadResult on = loadSettings(path);
    ASSERT_EQ(on.outcome, Outcome::Read) << on.status.toString();
    EXPECT_EQ(on.record, withSuperClean(plain, 1));

    ASSERT_TRUE(saveSettings(path, plain).ok());
    EXPECT_EQ(readFile(dir.file("tx2.ini")), "0\r\n");
    EXPECT_EQ(loadSettings(path).record, plain);
}

struct SuperCleanCase {
    const char* name;
    std::optional<std::string> tx2;  // nothing: no such file
    std::int16_t state;
};
void PrintTo(const SuperCleanCase& c, std::ostream* os) {
    *os << c.name;
}
class SettingsSuperCleanFile : public testing::TestWithParam<SuperCleanCase> {};

// Whatever tx2.ini holds, tx.ini loads as it always did, and neither file is touched.
TEST_P(SettingsSuperCleanFile, GivesTheStateAndLeavesTxIniAsItLoads) {
    const SuperCleanCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("tx.ini");
    const std::string old = " 1\r\n 1\r\n3\r\n 0\r\nin.dxf\r\nEND\r\nout.dxf\r\n1\r\n";
    writeFile(path, old);
    if (c.tx2) writeFile(dir.file("tx2.ini"), *c.tx2);
    LoadResult result = loadSettings(path);
    ASSERT_EQ(result.outcome, Outcome::Read) << result.status.toString();
    EXPECT_EQ(result.record, withSuperClean(record(1, 1, "3", 0, {"in.dxf"}, {"out.dxf", "1"}), c.state));
    EXPECT_EQ(readFile(path), old);
    if (c.tx2) {
        EXPECT_EQ(readFile(dir.file("tx2.ini")), *c.tx2);
    }
}

const SuperCleanCase kSuperCleanFiles[] = {
    {"Missing", std::nullopt, 0},
    {"Empty", "", 0},
    {"Zero", "0\r\n", 0},
    {"One", "1\r\n", 1},
    {"IntegerLine", " 1\r\n", 1},
    {"AnyOtherField", "yes\n0\n", 1},
    {"Damaged", std::string("\0\xff\x1a,0", 5), 1},
};
INSTANTIATE_TEST_SUITE_P(Files, SettingsSuperCleanFile, testing::ValuesIn(kSuperCleanFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsSuperClean, UnreadableTx2IsOffAndKept) {
    TempDir dir;
    const std::string path = dir.file("tx.ini");
    writeFile(path, " 0\r\n 0\r\n0\r\n 1\r\nEND\r\n");
    std::filesystem::create_directory(dir.file("tx2.ini"));
    LoadResult result = loadSettings(path);
    ASSERT_EQ(result.outcome, Outcome::Read) << result.status.toString();
    EXPECT_EQ(result.record, record(0, 0, "0", 1, {}, {}));
    // Saving cannot replace a folder: tx.ini is written all the same, and the failure is told.
    Status s = saveSettings(path, withSuperClean(record(1, 0, "0", 1, {}, {}), 1));
    EXPECT_EQ(s.kind(), Status::Kind::OpenOutput);
    EXPECT_EQ(readFile(path), " 1\r\n 0\r\n0\r\n 1\r\nEND\r\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("tx2.ini")));
}

// A pipe as tx2.ini is not waited for: its state is off, and the pipe stays.
TEST(SettingsSuperClean, PipeAsTx2IsOffAndKept) {
    TempDir dir;
    const std::string path = dir.file("tx.ini");
    writeFile(path, " 0\r\n 0\r\n0\r\n 1\r\nEND\r\n");
    test::IdlePipe pipe(dir.file("tx2.ini"));
    LoadResult result = loadSettings(path);
    ASSERT_EQ(result.outcome, Outcome::Read) << result.status.toString();
    EXPECT_EQ(result.record, record(0, 0, "0", 1, {}, {}));
    EXPECT_TRUE(std::filesystem::is_fifo(dir.file("tx2.ini")));
}

// ---- Failures: the whole message, and nothing lost or left behind ----

struct DamagedCase {
    const char* name;
    std::string file;
    std::string message;  // after "<path>"
};
void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsDamaged : public testing::TestWithParam<DamagedCase> {};

TEST_P(SettingsDamaged, FailsAndLeavesTheFile) {
    const DamagedCase& c = GetParam();
    TempDir dir;
    std::string path = dir.file("tx.ini");
    writeFile(path, c.file);
    LoadResult result = loadSettings(path);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.status.kind(), Status::Kind::BadSettings);
    EXPECT_EQ(result.status.toString(), path + c.message);
    EXPECT_EQ(readFile(path), c.file);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"tx.ini"});
}

const DamagedCase kDamaged[] = {
    {"Empty", "", ": the file ended before the \"Strip Header\" state (line 1)"},
    {"OneField", " 0\r\n", ":1: the file ended before the \"Remove lines\" state (line 2)"},
    {"TwoFields", " 0\r\n 1\r\n", ":2: the file ended before the \"# lines\" text (line 3)"},
    {"ThreeFields", " 0\r\n 1\r\n4\r\n", ":3: the file ended before the \"Add xtra 3DFACE\" state (line 4)"},
    {"StatesOnly", " 0\r\n 0\r\n0\r\n 0\r\n",
     ":4: the file ended before the END line that closes the input history"},
    {"NoEnd", " 0\r\n 0\r\n0\r\n 0\r\na.dxf\r\nb.dxf\r\n\r\n",
     ":7: the file ended before the END line that closes the input history"},
    // A comma in the old lines text uses up the fourth field early.
    {"CommaLeavesTooFewFields", "0\r\n0\r\n1,2\r\n",
     ":3: the file ended before the END line that closes the input history"},
};

INSTANTIATE_TEST_SUITE_P(Files, SettingsDamaged, testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

// A huge file in tx.ini's place once took the window down at every start: it is reported as
// damaged, without being read whole, and kept for the user to look at.
TEST(SettingsDamaged, FileLargerThanAnySettingsFileIsNotRead) {
    TempDir dir;
    const std::string path = dir.file("tx.ini");
    const std::string message =
        ": is damaged: it holds more than 1 MiB, and a settings file is a few lines long";
    writeFile(path, "0\r\n0\r\n0\r\n0\r\nEND\r\n");
    std::filesystem::resize_file(path, std::uintmax_t{1} << 30);  // a gigabyte, sparse
    LoadResult result = loadSettings(path);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.status.kind(), Status::Kind::BadSettings);
    EXPECT_EQ(result.status.toString(), path + message);
    EXPECT_EQ(std::filesystem::file_size(path), std::uintmax_t{1} << 30);

    // A device that never ends, where the size says nothing, is not read at all.
    std::filesystem::create_symlink("/dev/zero", dir.file("zero.ini"));
    result = loadSettings(dir.file("zero.ini"));
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.status.toString(), dir.file("zero.ini") + ": is a device, not a file");

    // Long histories up to the mark still load: the separator and empty lines up to 1 MiB.
    std::string full = "0\r\n0\r\n0\r\n0\r\na.dxf\r\nEND\r\nb.dxf\r\n";
    full.append(FieldReader::kMaxBytes - full.size(), '\n');
    writeFile(path, full);
    result = loadSettings(path);
    EXPECT_EQ(result.outcome, Outcome::Read) << result.status.toString();
    EXPECT_EQ(result.record, record(0, 0, "0", 0, {"a.dxf"}, {"b.dxf"}));
    writeFile(path, full + "\n");
    EXPECT_EQ(loadSettings(path).status.toString(), path + message);
}

TEST(SettingsUnreadable, FolderInPlaceOfTheFileIsKept) {
    TempDir dir;
    std::string path = dir.file("tx.ini");
    std::filesystem::create_directory(path);
    writeFile(path + "/inside", "keep");
    LoadResult result = loadSettings(path);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.status.toString(), path + ": cannot be read: it is a folder, not a file");
    EXPECT_EQ(snapshot(dir.path()),
              (std::map<std::string, std::string>{{"tx.ini", "<not a file>"}, {"tx.ini/inside", "keep"}}));
}

// What is not a file in tx.ini's place is told at once, never waited for (a pipe nobody writes
// to, a terminal), and kept for the user to look at.
TEST(SettingsUnreadable, PipeOrSocketInPlaceOfTheFileIsKept) {
    TempDir dir;
    {
        const std::string path = dir.file("tx.ini");
        test::IdlePipe pipe(path);
        LoadResult result = loadSettings(path);
        EXPECT_EQ(result.outcome, Outcome::Failed);
        EXPECT_EQ(result.status.kind(), Status::Kind::BadSettings);
        EXPECT_EQ(result.status.toString(), path + ": is a pipe, not a file");
        EXPECT_TRUE(std::filesystem::is_fifo(path));
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"tx.ini"});
    }
    std::filesystem::create_symlink("/dev/tty", dir.file("tty.ini"));
    EXPECT_EQ(loadSettings(dir.file("tty.ini")).outcome, Outcome::Failed);
}

TEST(SettingsUnreadable, LinkLoopIsNotReplacedByDefaults) {
    TempDir dir;
    std::string path = dir.file("tx.ini");
    std::filesystem::create_symlink("tx.ini", path);
    LoadResult result = loadSettings(path);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.status.toString(), path + ": cannot be opened: Too many levels of symbolic links");
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"tx.ini"});
}

TEST(SettingsUnreadable, FileWithoutReadPermissionIsKept) {
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    TempDir dir;
    std::string path = dir.file("tx.ini");
    writeFile(path, " 1\r\n 1\r\n3\r\n 1\r\nmine.dxf\r\nEND\r\n");
    std::filesystem::permissions(path, std::filesystem::perms::none);
    LoadResult result = loadSettings(path);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.status.toString(), path + ": cannot be opened: Permission denied");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    EXPECT_EQ(readFile(path), " 1\r\n 1\r\n3\r\n 1\r\nmine.dxf\r\nEND\r\n");
}

// A regular file where a folder should be stops root as well as anyone else.
TEST(SettingsUnwritable, LoadCannotCreateTheFolder) {
    TempDir dir;
    writeFile(dir.file("file"), "mine");
    std::string path = dir.file("file/tidex/tx.ini");
    LoadResult result = loadSettings(path);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.status.toString(),
              path + ": cannot be created: " + dir.file("file") + " is not a folder");
    EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{{"file", "mine"}}));
}

TEST(SettingsUnwritable, SaveCannotCreateTheFolder) {
    TempDir dir;
    writeFile(dir.file("file"), "mine");
    std::string path = dir.file("file/tx.ini");
    Status s = saveSettings(path, record(0, 0, "0", 0, {"a"}, {"b"}));
    EXPECT_EQ(s.toString(), path + ": cannot be written: " + dir.file("file") + " is not a folder");
    EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{{"file", "mine"}}));
}

TEST(SettingsUnwritable, SaveOverAFolderKeepsIt) {
    TempDir dir;
    std::string path = dir.file("tx.ini");
    std::filesystem::create_directory(path);
    writeFile(path + "/inside", "keep");
    Status s = saveSettings(path, record(0, 0, "0", 0, {}, {}));
    EXPECT_EQ(s.toString(), path + ": cannot be written: it is a folder, not a file");
    EXPECT_EQ(snapshot(dir.path()),
              (std::map<std::string, std::string>{{"tx.ini", "<not a file>"}, {"tx.ini/inside", "keep"}}));
}

// A write that fails half way (here: the file size limit, which binds root too) leaves the old
// file whole and no temporary file beside it.
TEST(SettingsUnwritable, FailedWriteKeepsTheOldFile) {
    TempDir dir;
    std::string path = dir.file("tx.ini");
    const std::string old = " 1\r\n 0\r\n5\r\n 1\r\nold.dxf\r\nEND\r\n";
    writeFile(path, old);
    Settings big = record(0, 0, "0", 0, {std::string(4000, 'a') + ".dxf"}, {});

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Status s = saveSettings(path, big);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(s.kind(), Status::Kind::WriteOutput);
    EXPECT_EQ(s.toString(), path + ": writing failed, the file was left as it was: File too large");
    EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{{"tx.ini", old}}));
}

// ---- FileExists and where the file lives ----

TEST(SettingsFileExists, TrueOnlyForWhatOpensForReading) {
    TempDir dir;
    writeFile(dir.file("tx.ini"), "");
    EXPECT_TRUE(FileExists(dir.file("tx.ini")));
    EXPECT_FALSE(FileExists(dir.file("missing.ini")));
    EXPECT_FALSE(FileExists(dir.file("tx.ini/below")));
    EXPECT_FALSE(FileExists(""));
}

struct PathCase {
    const char* name;
    std::optional<std::string> xdgConfigHome;  // unset when empty optional
    std::string home;
    std::string expected;
};
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsPath : public testing::TestWithParam<PathCase> {
  protected:
    static std::optional<std::string> get(const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void put(const char* name, const std::optional<std::string>& v) {
        if (v)
            ::setenv(name, v->c_str(), 1);
        else
            ::unsetenv(name);
    }
    void SetUp() override {
        savedXdg_ = get("XDG_CONFIG_HOME");
        savedHome_ = get("HOME");
    }
    void TearDown() override {
        put("XDG_CONFIG_HOME", savedXdg_);
        put("HOME", savedHome_);
    }

  private:
    std::optional<std::string> savedXdg_, savedHome_;
};

TEST_P(SettingsPath, FollowsTheEnvironment) {
    const PathCase& c = GetParam();
    put("XDG_CONFIG_HOME", c.xdgConfigHome);
    put("HOME", c.home);
    EXPECT_EQ(settingsPath(), c.expected);
}

const PathCase kPaths[] = {
    {"XdgSet", "/x/cfg", "/home/u", "/x/cfg/tidex/tx.ini"},
    {"XdgTrailingSlash", "/x/cfg/", "/home/u", "/x/cfg/tidex/tx.ini"},
    {"XdgEmpty", "", "/home/u", "/home/u/.config/tidex/tx.ini"},
    {"XdgUnset", std::nullopt, "/home/u", "/home/u/.config/tidex/tx.ini"},
    {"XdgRelative", "cfg", "/home/u", "/home/u/.config/tidex/tx.ini"},
    {"HomeTrailingSlash", std::nullopt, "/home/u/", "/home/u/.config/tidex/tx.ini"},
};

INSTANTIATE_TEST_SUITE_P(Environment, SettingsPath, testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tidex

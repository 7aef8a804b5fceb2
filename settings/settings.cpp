// SPDX-License-Identifier: MIT
#include "settings/settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

#include "cleaning/output/safe_output.h"
#include "cleaning/read/text_compare.h"
#include "settings/field_reader.h"
#include "settings/line_writer.h"

namespace tidex {
namespace {

constexpr std::string_view kSeparator = "END";

// What a fresh file holds. The separator is written "End" here; the reader compares it ignoring
// case, so it closes the input history like "END".
constexpr std::string_view kDefaultLines[] = {"0", "0", "0", "0", "c1", "End", "c2"};

// The fields before the histories, as the user knows them, and the line each one has in the file.
constexpr const char* kStateNames[] = {"the \"Strip Header\" state (line 1)",
                                       "the \"Remove lines\" state (line 2)", "the \"# lines\" text (line 3)",
                                       "the \"Add xtra 3DFACE\" state (line 4)"};

// Opens and closes the file; the error number of a failed open, 0 on success. Without waiting:
// a pipe in the file's place would otherwise hold the opening until something writes to it.
int probeOpen(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

// Creates every missing folder above the file, as mkdir -p does; the mode is cut by the umask.
Status makeFolders(const std::string& path, const std::string& failure) {
    auto last = path.find_last_of('/');
    if (last == std::string::npos || last == 0) return {};
    std::string folders = path.substr(0, last);
    for (std::size_t at = 1; at <= folders.size(); ++at) {
        if (at != folders.size() && folders[at] != '/') continue;
        std::string folder = folders.substr(0, at);
        if (folder.back() == '/') continue;  // a doubled slash
        if (::mkdir(folder.c_str(), 0777) == 0) continue;
        int e = errno;
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            return Status::error(Status::Kind::OpenOutput, path,
                                 failure + ": " + shownFileName(folder) + " is not a folder");
        }
        return Status::error(
            Status::Kind::OpenOutput, path,
            failure + ": its folder " + shownFileName(folder) + " cannot be made: " + systemReason(e));
    }
    return {};
}

// Values the field rules would cut (at a comma) or trim (blanks at either end) go in double
// quotes, which the reader takes off again. Everything else is written as it stands, so a file
// written before this rule reads exactly as it did.
bool needsQuotes(std::string_view value) {
    if (value.find(',') != std::string_view::npos) return true;
    return !value.empty() && (isBlank(value.front()) || isBlank(value.back()));
}

Status writeValue(SafeOutputFile& out, std::string_view value) {
    if (!needsQuotes(value)) return writeStringLine(out, value);
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted += '"';
    quoted += value;
    quoted += '"';
    return writeStringLine(out, quoted);
}

Status endedBefore(const FieldReader& reader, const std::string& what) {
    return Status::error(Status::Kind::BadSettings, reader.name(), reader.lineNumber(),
                         "the file ended before " + what);
}

Status readRecord(FieldReader& reader, Settings& record) {
    std::string field;
    std::int16_t* states[] = {&record.stripHeader, &record.removeLines, nullptr, &record.addExtraFace};
    for (int i = 0; i < 4; ++i) {
        if (!reader.readField(field).ok()) return endedBefore(reader, kStateNames[i]);
        if (states[i] != nullptr)
            *states[i] = equalIgnoringCase(field, "0") ? 0 : 1;
        else
            record.linesToRemove = field;
    }
    // The fourth field may itself be the separator; then the input history stays empty.
    while (!equalIgnoringCase(field, kSeparator)) {
        if (!reader.readField(field).ok())
            return endedBefore(reader, "the END line that closes the input history");
        if (field.empty() || equalIgnoringCase(field, kSeparator)) continue;
        record.inputHistory.push_back(field);
    }
    // The output history runs to the end of the file and knows no separator.
    while (!reader.atEnd()) {
        if (!reader.readField(field).ok()) break;
        if (!field.empty()) record.outputHistory.push_back(field);
    }
    return {};
}

LoadResult failed(Status status) {
    LoadResult result;
    result.outcome = LoadResult::Outcome::Failed;
    result.status = std::move(status);
    return result;
}

Status createDefaults(const std::string& path) {
    if (Status s = makeFolders(path, "cannot be created"); !s.ok()) return s;
    SafeOutputFile out;
    if (Status s = out.open(path); !s.ok()) return s;
    for (std::string_view line : kDefaultLines)
        if (Status s = writeStringLine(out, line); !s.ok()) return s;
    return out.commit();
}

// One field, read by the rule of the state lines: "0" is off, any other field on; a file that
// cannot be read or holds no field is off.
std::int16_t loadSuperClean(const std::string& path) {
    if (probeOpen(path) != 0) return 0;
    FieldReader reader;
    std::string field;
    if (!reader.open(path).ok() || !reader.readField(field).ok()) return 0;
    return equalIgnoringCase(field, "0") ? 0 : 1;
}

Status saveSuperClean(const std::string& path, std::int16_t state) {
    SafeOutputFile out;
    if (Status s = out.open(path); !s.ok()) return s;
    if (Status s = writeStringLine(out, state != 0 ? "1" : "0"); !s.ok()) return s;
    return out.commit();
}

}  // namespace

std::string superCleanPath(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "tx2.ini";
}

bool FileExists(const std::string& path) {
    return probeOpen(path) == 0;
}

LoadResult loadSettings(const std::string& path) {
    int openError = probeOpen(path);
    if (openError == 0) {
        FieldReader reader;
        if (Status s = reader.open(path); !s.ok())
            return failed(Status::error(Status::Kind::BadSettings, s.file(), s.line(), s.message()));
        LoadResult result;
        if (Status s = readRecord(reader, result.record); !s.ok()) return failed(std::move(s));
        result.record.superClean = loadSuperClean(superCleanPath(path));
        result.outcome = LoadResult::Outcome::Read;
        return result;
    }
    // Only a file that is not there gets the defaults; one that is there but cannot be read is
    // the user's, and stays as it is.
    if (openError != ENOENT && openError != ENOTDIR)
        return failed(
            Status::error(Status::Kind::BadSettings, path, "cannot be opened: " + systemReason(openError)));
    if (Status s = createDefaults(path); !s.ok()) return failed(std::move(s));
    LoadResult result;
    result.outcome = LoadResult::Outcome::Created;
    return result;
}

Status saveSettings(const std::string& path, const Settings& record) {
    if (Status s = makeFolders(path, "cannot be written"); !s.ok()) return s;
    SafeOutputFile out;
    if (Status s = out.open(path); !s.ok()) return s;
    Status s = writeIntegerLine(out, record.stripHeader);
    if (s.ok()) s = writeIntegerLine(out, record.removeLines);
    if (s.ok()) s = writeValue(out, record.linesToRemove);
    if (s.ok()) s = writeIntegerLine(out, record.addExtraFace);
    for (std::size_t i = 0; s.ok() && i < record.inputHistory.size(); ++i)
        s = writeValue(out, record.inputHistory[i]);
    if (s.ok()) s = writeStringLine(out, kSeparator);
    for (std::size_t i = 0; s.ok() && i < record.outputHistory.size(); ++i)
        s = writeValue(out, record.outputHistory[i]);
    if (s.ok()) s = out.commit();
    if (s.ok()) s = saveSuperClean(superCleanPath(path), record.superClean);
    return s;
}

std::string settingsPath() {
    std::string base;
    // Like Qt's config location: a relative XDG_CONFIG_HOME counts as unset.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home != nullptr && home[0] != '\0') {
            base = home;
        } else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
            base = pw->pw_dir;
        }
        while (!base.empty() && base.back() == '/') base.pop_back();
        base += "/.config";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base == "/") base.clear();
    return base + "/tidex/tx.ini";
}

}  // namespace tidex

// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cleaning/status.h"

namespace tidex {

// The options and file histories kept between runs in tx.ini.
struct Settings {
    std::int16_t stripHeader = 0;            // "Strip Header", 0 or 1
    std::int16_t removeLines = 0;            // "Remove lines", 0 or 1
    std::string linesToRemove = "0";         // the "# lines" text, never converted here
    std::int16_t addExtraFace = 0;           // "Add xtra 3DFACE", 0 or 1
    std::vector<std::string> inputHistory;   // "File in", in list order
    std::vector<std::string> outputHistory;  // "File out", in list order
    std::int16_t superClean = 0;             // "Super Clean", 0 or 1; kept in tx2.ini

    bool operator==(const Settings&) const = default;
};

// True when the file can be opened for reading.
bool FileExists(const std::string& path);

// What a load found: a record, a file it had to create with the defaults, or a failure that the
// caller reports before going on with the defaults.
struct LoadResult {
    enum class Outcome { Read, Created, Failed };
    Outcome outcome = Outcome::Failed;
    Settings record;  // meaningful only when outcome is Read
    Status status;    // the failure, when outcome is Failed
};

// Reads the settings file at path; when there is none, creates it (and its folders) with the
// default lines. A file that is there but cannot be read, or ends early, fails and is left as it is.
// The "Super Clean" state comes from tx2.ini beside it (superCleanPath): tx.ini keeps the layout
// older versions read, whose output history runs to the end of the file, so nothing can be
// added to it. A missing, unreadable or empty tx2.ini leaves the state 0 and the rest as read.
LoadResult loadSettings(const std::string& path);

// Replaces the settings file at path with the record, whole or not at all, and then tx2.ini
// beside it with the "Super Clean" state.
Status saveSettings(const std::string& path, const Settings& record);

// tx2.ini in the folder of the settings file at path.
std::string superCleanPath(const std::string& path);

// $XDG_CONFIG_HOME/tidex/tx.ini, or ~/.config/tidex/tx.ini when that variable is unset, empty or
// not an absolute path.
std::string settingsPath();

}  // namespace tidex

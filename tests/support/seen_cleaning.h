// SPDX-License-Identifier: MIT
#pragma once

// Everything a user sees of one cleaning, for tests that hold two ways of cleaning (one thread and
// several, say) to the same result.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cleaning/clean_pass.h"
#include "tests/support/test_files.h"

namespace tidex::test {

struct SeenCleaning {
    std::string status;
    bool counted = false;
    std::uint64_t faces = 0;
    std::uint64_t polylines = 0, meshes = 0, inserts = 0;
    std::vector<std::string> notes;  // the hint lines a front end prints
    std::vector<std::string> list;   // the window's list, line by line
    std::string file;                // the output file afterwards

    bool operator==(const SeenCleaning&) const = default;
};

inline void PrintTo(const SeenCleaning& s, std::ostream* os) {
    *os << "status \"" << s.status << "\", " << s.faces << " faces, " << s.notes.size() << " notes, "
        << s.list.size() << " listed lines, " << s.file.size() << " bytes written";
}

// Cleans `in` (or standard input, with streams.input) into dir's out.dxf, which holds an older
// output first, with or without the list; no other file may be left in dir.
inline SeenCleaning seenCleaning(const CleanOptions& options, const std::string& in, const TempDir& dir,
                                 bool list = true, const CleanHooks& hooks = {},
                                 StandardStreams streams = {}) {
    const std::string out = dir.file("out.dxf");
    writeFile(out, "old output");
    const std::vector<std::string> before = dir.entries();
    DataList shown;
    const CleanResult r = runPass(options, in, out, list ? &shown : nullptr, hooks, streams);
    SeenCleaning s;
    s.status = r.status.toString();
    s.counted = r.counted;
    s.faces = r.faces;
    s.polylines = r.notes.polylines;
    s.meshes = r.notes.meshes;
    s.inserts = r.notes.inserts;
    s.notes = noteLines(r.notes, in, "--super-clean");
    for (std::size_t i = 0; i < shown.size(); ++i) s.list.emplace_back(shown.at(i));
    s.file = readFile(out);
    EXPECT_EQ(dir.entries(), before) << "a temporary file was left";
    return s;
}

// Cancels a cleaning of `in` (the drawing `drawing`, alone in dir) once its progress reaches half
// the size, into an older out.dxf and in place: the cleaning says so, and every file stays as it
// was with no temporary file beside them. Gives the progress reports that came after the cancel.
inline std::uint64_t cancelHalfWay(const CleanOptions& options, const std::string& in,
                                   const std::string& drawing, const TempDir& dir) {
    std::uint64_t after = 0;
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "into an older output");
        const std::string out = inPlace ? in : dir.file("out.dxf");
        if (!inPlace) writeFile(out, "old output");
        std::atomic<bool> cancel{false};
        CleanHooks hooks;
        hooks.cancel = &cancel;
        hooks.progress = [&](std::uint64_t read, std::uint64_t size) {
            if (cancel) ++after;
            if (read >= size / 2) cancel = true;
        };
        DataList list;
        const CleanResult r = runPass(options, in, out, &list, hooks);
        EXPECT_EQ(r.status.toString(), in + ": cleaning cancelled");
        EXPECT_FALSE(r.outputReplaced);
        EXPECT_EQ(readFile(in), drawing);
        if (!inPlace) {
            EXPECT_EQ(readFile(out), "old output");
        }
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.dxf", "out.dxf"}));
    }
    return after;
}

}  // namespace tidex::test

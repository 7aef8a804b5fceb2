// SPDX-License-Identifier: MIT
#pragma once

// The ordinary cleaning written out the slow way, on a drawing's whole lines, for the pass's tests
// and its fuzz target to hold the real pass against: a keyword counts only at its place in the
// drawing's pairs (3DFACE, ENDSEC, POLYLINE, MESH and INSERT as the value of a group code 0,
// HEADER and ENTITIES as a section's name, after 0, SECTION, 2).

#include <cstdint>
#include <string>
#include <vector>

#include "cleaning/clean_pass.h"
#include "cleaning/read/group_reader.h"
#include "cleaning/read/text_compare.h"

#ifndef TIDEX_UNCOVERED
#define TIDEX_UNCOVERED
#endif

namespace tidex::test {

struct ReferenceResult {
    bool ok = true;
    Status::Kind kind = Status::Kind::Ok;
    std::vector<std::string> list;
    std::uint64_t faces = 0;
    CleanResult::Notes notes;
};

class ReferencePass {
  public:
    // A drawing that cannot be read to its end gives its lines up to the fault and the failure
    // that comes once the pass reads past them.
    ReferencePass(const CleanOptions& options, std::vector<std::string> lines,
                  Status::Kind readFailure = Status::Kind::Ok)
        : options_(options), lines_(std::move(lines)), readFailure_(readFailure) {}

    TIDEX_UNCOVERED ReferenceResult run() {
        try {
            std::string s = read();
            while (s == "999") {
                read();
                s = read();
            }
            if (s != "0") throw Status::Kind::NotDxf;
            out_.list.push_back(s);
            out_.list.push_back(read());
            out_.list.push_back(read());
            bool firstEntities = true;
            while (at_ < lines_.size()) {
                s = read();
                if (!sectionName()) continue;
                if (options_.stripHeader && equalIgnoringCase(s, "header")) {
                    do s = read();
                    while (!(equalIgnoringCase(s, "endsec") && zeroBefore()));
                } else if (equalIgnoringCase(s, "entities")) {
                    if (!firstEntities) out_.list.insert(out_.list.end(), {"0", "SECTION", "2"});
                    firstEntities = false;
                    out_.list.push_back(s);
                    entities();
                }
            }
            if (readFailure_ != Status::Kind::Ok) throw readFailure_;
            out_.list.push_back("0");
            out_.list.push_back("EOF");
        } catch (Status::Kind kind) {
            out_.ok = false;
            out_.kind = kind;
        }
        return out_;
    }

  private:
    TIDEX_UNCOVERED std::string read() {
        if (at_ >= lines_.size())
            throw readFailure_ != Status::Kind::Ok ? readFailure_ : Status::Kind::UnexpectedEnd;
        return lines_[at_++];
    }

    // The line before the one read last.
    TIDEX_UNCOVERED bool codeBefore(std::size_t back, int code) const {
        return at_ >= back + 1 && GroupReader::isCode(lines_[at_ - back - 1], code);
    }
    TIDEX_UNCOVERED bool zeroBefore() const { return codeBefore(1, 0); }
    TIDEX_UNCOVERED bool sectionName() const {
        return codeBefore(3, 0) && equalIgnoringCase(lines_[at_ - 3], "section") && codeBefore(1, 2);
    }

    TIDEX_UNCOVERED void entities() {
        for (;;) {
            std::string s = read();
            const bool keyword = zeroBefore();
            if (keyword && equalIgnoringCase(s, "3dface")) {
                ++out_.faces;
                out_.list.push_back(s);
                int n = 0;
                if (options_.removeLines) {
                    auto parsed = parseLinesToRemove(options_.linesToRemove);
                    if (!parsed) throw Status::Kind::BadLinesValue;
                    n = *parsed;
                }
                for (int i = 0; i < n + 1; ++i) s = read();
                // The line after the dropped ones is text unless it closes the section.
                if (n >= 0) {
                    if (equalIgnoringCase(s, "endsec") && zeroBefore()) return endSection(s);
                    out_.list.push_back(s);
                    continue;
                }
            }
            if (keyword && equalIgnoringCase(s, "endsec")) return endSection(s);
            if (keyword) {
                out_.notes.polylines += equalIgnoringCase(s, "polyline");
                out_.notes.meshes += equalIgnoringCase(s, "mesh");
                out_.notes.inserts += equalIgnoringCase(s, "insert");
            }
            out_.list.push_back(s);
        }
    }

    TIDEX_UNCOVERED void endSection(const std::string& s) {
        if (options_.addExtraFace) {
            out_.list.push_back("3DFACE");
            out_.list.push_back("0");
        }
        out_.list.push_back(s);
    }

    const CleanOptions& options_;
    std::vector<std::string> lines_;
    Status::Kind readFailure_;
    std::size_t at_ = 0;
    ReferenceResult out_;
};

}  // namespace tidex::test

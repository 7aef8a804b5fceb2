// SPDX-License-Identifier: MIT
#include "cleaning/passes/leading_lines.h"

#include <string_view>

#include "cleaning/passes/pass_failure.h"

namespace tidex {
namespace {

// Reads the next line where the drawing must go on; `where` says what the reader was in.
std::string_view mustRead(LineReader& reader, const char* where) {
    std::string_view s;
    if (!reader.next(s)) {
        if (!reader.status().ok()) failPass(reader.status());
        failPass(Status::error(Status::Kind::UnexpectedEnd, reader.path(), reader.lineNumber(),
                               std::string("input ended ") + where));
    }
    return s;
}

}  // namespace

LeadingLines copyLeadingLines(LineReader& reader, StreamWriter& out) {
    const char* where = "before the three leading lines (0, SECTION, 2) were read";
    std::string_view s = mustRead(reader, where);
    // Comment groups (999 and the comment after it) may open a file; they are not a section.
    while (s == "999") {
        mustRead(reader, "inside a 999 comment group, before its comment");
        s = mustRead(reader, where);
    }
    // A drawing opens with a group code; a file that does not would give a "cleaned" nothing.
    if (s != "0")
        failPass(
            Status::error(Status::Kind::NotDxf, reader.path(), reader.lineNumber(),
                          "is not a DXF drawing: it does not start with the group code 0 or a 999 comment"));
    out.appendPadded(s);
    LeadingLines lines;
    s = mustRead(reader, where);
    out.appendPadded(s);
    lines.second = s;
    s = mustRead(reader, where);
    out.appendPadded(s);
    lines.third = s;
    return lines;
}

}  // namespace tidex

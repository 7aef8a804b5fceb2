// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "cleaning/clean_options.h"
#include "cleaning/output/stream_writer.h"
#include "cleaning/passes/leading_lines.h"
#include "cleaning/read/line_reader.h"

namespace tidex {

// Where the ordinary cleaning stands between two lines of a drawing: all it needs to read on from
// there. So a drawing can be cleaned in blocks, each from the state the block before it ended in.
struct EntitiesState {
    enum class Where : std::uint8_t { Outside, Header, Entities };
    Where where = Where::Outside;
    // Outside a section's body: how much of a section's opening (0, SECTION, 2) the lines read
    // last have matched; 3 makes the next line a section's name.
    std::uint8_t opening = 0;
    bool zero = false;          // in a section's body: the line read last is the group code 0
    bool laterSection = false;  // an ENTITIES section was met: another one gets its opening lines
    int pending = 0;            // in ENTITIES: lines still to read after a 3DFACE, the last one kept
    // For the message of an input that ends in a section: the line of its name, and that of the
    // last 3DFACE. 0 when the reading that led here did not meet them.
    std::uint64_t sectionLine = 0;
    std::uint64_t faceLine = 0;

    // Whether the lines after this state are cleaned as after `other`: the lines of messages aside.
    bool sameCourse(const EntitiesState& other) const {
        return where == other.where && opening == other.opening && zero == other.zero &&
               laterSection == other.laterSection && pending == other.pending;
    }
};

// The state after the leading lines.
EntitiesState entitiesStateAfter(const LeadingLines& leading);

// A guess at the state after the lines `before` (the count lines before a place, oldest first,
// as a reader gives them) for a reading that is in the section `where` there, laterSection as
// given, to be checked against the state a reading of everything before that place ends in.
// Outside a section it is exact; in ENTITIES the lines still to drop after a 3DFACE are those of
// the lines read from the oldest with none to drop.
EntitiesState guessEntitiesState(const CleanOptions& options, EntitiesState::Where where, bool laterSection,
                                 const std::string_view* before, std::size_t count);

// What cleanEntitiesLines() read: the state at the reader's end, the 3DFACEs met, and the notes.
struct EntitiesRun {
    EntitiesState state;
    std::uint64_t faces = 0;
    CleanResult::Notes notes;
};

// The ordinary cleaning of the reader's lines from the state `from` to the reader's end. final:
// that end is the input's, which must come outside every section (or the pass fails); the 0 / EOF
// after it is the caller's to write.
EntitiesRun cleanEntitiesLines(const CleanOptions& options, const EntitiesState& from, bool final, LineReader& reader,
                               StreamWriter& out);

// The ordinary cleaning, after the leading lines: reads the drawing line by line, skips the
// HEADER section when options.stripHeader is set, copies every ENTITIES section (dropping the
// chosen number of lines after every 3DFACE, and closing it with an empty 3DFACE if asked) and
// ends the output with 0 / EOF. Returns the 3DFACEs met; notes receives the entities whose faces
// only Super Clean writes. A bad drawing fails the pass (PassFailure) with the line where it is
// bad; out then holds how far the pass came.
std::uint64_t copyEntitiesSections(const CleanOptions& options, const LeadingLines& leading,
                                   LineReader& reader, StreamWriter& out, CleanResult::Notes& notes);

}  // namespace tidex

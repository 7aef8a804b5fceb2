// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "cleaning/clean_options.h"
#include "cleaning/output/stream_writer.h"
#include "cleaning/passes/leading_lines.h"
#include "cleaning/read/line_reader.h"

namespace tidex {

// The ordinary cleaning, after the leading lines: reads the drawing line by line, skips the
// HEADER section when options.stripHeader is set, copies every ENTITIES section (dropping the
// chosen number of lines after every 3DFACE, and closing it with an empty 3DFACE if asked) and
// ends the output with 0 / EOF. Returns the 3DFACEs met; notes receives the entities whose faces
// only Super Clean writes. A bad drawing fails the pass (PassFailure) with the line where it is
// bad; out then holds how far the pass came.
std::uint64_t copyEntitiesSections(const CleanOptions& options, const LeadingLines& leading,
                                   LineReader& reader, StreamWriter& out, CleanResult::Notes& notes);

}  // namespace tidex

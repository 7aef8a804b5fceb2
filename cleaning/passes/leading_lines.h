// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "cleaning/output/stream_writer.h"
#include "cleaning/read/line_reader.h"

namespace tidex {

// The three lines a drawing opens with (as a rule 0, SECTION and 2), after any 999 comment
// groups: both passes copy them first, and read on from there.
struct LeadingLines {
    std::string second;  // the value of the first pair (SECTION)
    std::string third;   // the group code of the next pair, whose value the reader reads next
};

// Copies the leading lines to out, padded for the writer. Fails the pass (PassFailure) on a
// drawing that ends before them, or that does not open with the group code 0.
LeadingLines copyLeadingLines(LineReader& reader, StreamWriter& out);

}  // namespace tidex

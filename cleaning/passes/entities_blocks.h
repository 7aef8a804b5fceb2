// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "cleaning/clean_hooks.h"
#include "cleaning/clean_options.h"
#include "cleaning/output/stream_writer.h"
#include "cleaning/passes/leading_lines.h"
#include "cleaning/read/line_reader.h"

namespace tidex {

// The threads a cleaning of blocks in parallel uses: options.threads, or where that is 0 one per
// processor this process may run on but one, which the thread that takes the blocks in order and
// writes them keeps busy: at least 2 where there are two processors, at most kDefaultThreads
// (more threads than that only add CPU time, the memory being the bound).
inline constexpr unsigned kDefaultThreads = 3;
unsigned cleaningThreads(const CleanOptions& options);

// The ordinary cleaning after the leading lines, as copyEntitiesSections() does it, of a large
// regular text drawing in blocks that several threads clean at once: each block from a state
// guessed from the lines before it, checked in order against the state the blocks before it
// ended in, and cleaned again on this thread where the guess was wrong, so that the output, the
// counts, the notes and every failure (with its line) are those of the reading from start to end.
// A pipe or standard input is read in order into the blocks, its size not known. Returns false,
// having read nothing, where the drawing is for that reading instead (a binary drawing, a single
// thread, a regular file of fewer than two blocks).
bool copyEntitiesSectionsInBlocks(const CleanOptions& options, const LeadingLines& leading, LineReader& reader,
                                  StreamWriter& out, CleanResult::Notes& notes, std::uint64_t& faces);

}  // namespace tidex

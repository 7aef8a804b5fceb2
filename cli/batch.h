// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "cleaning/clean_pass.h"

namespace tidex::cli {

// One cleaning of a run: its input, its output, and what its result line starts with.
struct Task {
    std::string input;
    std::string output;
    std::string label;  // "" for a single cleaning, "INPUT: " in a batch
    bool inPlace = false;  // the output may be the input's own file (--in-place)
};

enum class Progress { Off, On, Auto };

// Above this many bytes of input a run on a terminal shows its progress unasked.
inline constexpr std::uint64_t kAutoProgressBytes = 64u << 20;

struct BatchResult {
    bool allClean = true;  // every task succeeded
    int stdoutError = 0;   // the error number of the first failed write of a result line
};

// Cleans every task, at most `jobs` at a time. Each task's result line ("N faces", "1 face") goes
// to standard output, its failure and the hints of its notes (noteLines()) to standard error, in
// the order of the tasks whatever order they finish in. A task whose output an earlier task of the
// run has just created is refused, as cp refuses it, so two inputs of one name never silently
// leave only one result.
BatchResult runBatch(const std::vector<Task>& tasks, const CleanOptions& options, unsigned jobs,
                     Progress progress);

// The processors this process may run on.
unsigned processorCount();

}  // namespace tidex::cli

// SPDX-License-Identifier: MIT
#pragma once

// What the tests that ask ezdxf, the second writer, for their fixtures share. TIDEX_PYTHON names
// the Python that has it.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

#ifndef TIDEX_PYTHON
#error "TIDEX_PYTHON names the Python that has ezdxf"
#endif

namespace tidex::test {

inline bool haveEzdxf() {
    static const bool have = std::system(TIDEX_PYTHON " -c 'import ezdxf' >/dev/null 2>&1") == 0;
    return have;
}

// A folder of its own, filled by the Python scripts given, each run with the folder as its
// argument; it stays for the rest of the test program (callers keep its path in a static).
inline std::string folderMadeBy(const std::vector<std::string>& scripts) {
    // Kept until the program ends, when each goes with its files.
    static std::vector<std::unique_ptr<TempDir>> kept;
    TempDir* dir = kept.emplace_back(std::make_unique<TempDir>()).get();
    for (const std::string& script : scripts) {
        const std::string command = std::string(TIDEX_PYTHON) + " " + script + " " + dir->path().string();
        if (std::system(command.c_str()) != 0) std::abort();
    }
    return dir->path().string();
}

}  // namespace tidex::test

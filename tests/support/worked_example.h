// SPDX-License-Identifier: MIT
#pragma once

// The small drawing most tests clean, and what "Strip Header", "Remove lines" 2 and the extra
// face keep of it.

#include <string>
#include <vector>

namespace tidex::test {

// As an exporter writes it: group codes right-aligned in three columns.
inline const std::vector<std::string> kWorkedExample = {
    "  0", "SECTION", "  2", "HEADER",   "  9", "$ACADVER", "  1", "AC1009", "  0", "ENDSEC",
    "  0", "SECTION", "  2", "ENTITIES", "  0", "3DFACE",   "  8", "LAYER1", " 10", "0.0",
    " 20", "0.0",     " 30", "0.0",      "  0", "ENDSEC",   "  0", "EOF"};

inline const std::vector<std::string> kWorkedExampleCleaned = {
    "0",   "SECTION", "2",   "ENTITIES", "0",      "3DFACE", "10",     "0.0", "20",
    "0.0", "30",      "0.0", "0",        "3DFACE", "0",      "ENDSEC", "0",   "EOF"};

inline std::string workedExampleText(const char* lineEnd = "\r\n") {
    std::string text;
    for (const std::string& line : kWorkedExample) text += line + lineEnd;
    return text;
}

}  // namespace tidex::test

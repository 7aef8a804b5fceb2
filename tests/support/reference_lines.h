// SPDX-License-Identifier: MIT
#pragma once

// A drawing's lines read the plain way, for tests to hold the reader against: CR LF, LF or a lone
// CR ends a line, the last line needs none, and the blanks around a line go.

#include <string>
#include <vector>

namespace tidex::test {

inline std::vector<std::string> referenceLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    bool open = false;
    auto push = [&] {
        std::size_t b = cur.find_first_not_of(" \t"), e = cur.find_last_not_of(" \t");
        lines.push_back(b == std::string::npos ? "" : cur.substr(b, e - b + 1));
        cur.clear();
        open = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            push();
        } else if (c == '\n') {
            push();
        } else {
            cur += c;
            open = true;
        }
    }
    if (open) push();
    return lines;
}

}  // namespace tidex::test

// SPDX-License-Identifier: MIT
#pragma once

// Two rules of a drawing's text that the line and pair readers keep, for a reader that has the
// text in memory as well: where a line ends and what is its value, and what a group code is.

#include <cstddef>
#include <string_view>

#include "cleaning/read/text_compare.h"

namespace tidex {

// A line of text in memory and where the next one starts.
struct TextLine {
    std::string_view text;
    std::size_t next;
};

// The line that starts at pos, below bytes.size(), as the line reader gives it: CR LF, LF and a
// lone CR each end a line (the last one needs none), and the blanks around its value are no part
// of it. Lines of a drawing are short, so a plain loop finds their ends sooner than a call would.
inline TextLine lineAt(std::string_view bytes, std::size_t pos) {
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* p = begin + pos;
    while (p != end && *p != '\n' && *p != '\r') ++p;
    const std::string_view text = trimBlanks({begin + pos, static_cast<std::size_t>(p - (begin + pos))});
    if (p == end) return {text, bytes.size()};
    const std::size_t after = static_cast<std::size_t>(p - begin) + 1;
    return {text, *p == '\r' && p + 1 != end && p[1] == '\n' ? after + 1 : after};
}

// Where the last line end in [lo, hi) is followed by the next line's start: after an LF, or after
// a CR that no LF follows (hi[0] is read for that); nullptr when there is none.
inline char* afterLastLineEnd(char* lo, char* hi) {
    for (char* p = hi; p > lo; --p) {
        const char c = p[-1];
        if (c == '\n' || (c == '\r' && *p != '\n')) return p;
    }
    return nullptr;
}

// A group code written otherwise than in one to three digits: a sign, more digits. False for
// anything that is no whole number from -32768 to 32767 ("10.0" and "1e1" are none).
bool readGroupCodeSlow(std::string_view text, int& code);

// A group code, as a line holds it after its blanks are dropped. Most codes are one to three
// digits, read here; anything else is left to the careful reading.
inline bool readGroupCode(std::string_view text, int& code) {
    if (text.size() - 1 < 3) {
        int value = 0;
        for (char c : text) {
            const unsigned digit = static_cast<unsigned char>(c) - static_cast<unsigned>('0');
            if (digit > 9) return readGroupCodeSlow(text, code);
            value = value * 10 + static_cast<int>(digit);
        }
        code = value;
        return true;
    }
    return readGroupCodeSlow(text, code);
}

}  // namespace tidex

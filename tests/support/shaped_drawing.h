// SPDX-License-Identifier: MIT
#pragma once

// Drawings of many lines in every shape a writer may give them: LF, CR LF and lone CR ends,
// blanks before and after values, keywords in any case and near-keywords, values of every
// length around the reader's chunk of 64 bytes.

#include <cstdint>
#include <iterator>
#include <random>
#include <string>

namespace tidex::test {

enum class Ends { Lf, CrLf, Mixed };
enum class Blanks { None, Leading, Anywhere };

// An ENTITIES section of `lines` lines in those shapes, the same for the same seed.
inline std::string shapedDrawing(Ends ends, Blanks blanks, int lines, std::uint32_t seed) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto end = [&]() -> std::string {
        switch (ends) {
        case Ends::Lf: return "\n";
        case Ends::CrLf: return "\r\n";
        case Ends::Mixed: break;
        }
        const int k = pick(10);
        return k < 4 ? "\n" : k < 9 ? "\r\n" : "\r";
    };
    auto someBlanks = [&]() -> std::string {
        const int k = pick(8);
        return k < 5 ? "" : k == 5 ? " " : k == 6 ? "  " : std::string(pick(20), k % 2 ? ' ' : '\t');
    };
    static const char* const kWords[] = {"3DFACE", "3dface", "3DFACF", "ENDSEX",   "123456",     "1.2345",
                                         "0",      "",       "  0",    " 10",      "8",          "LAYER_WALLS",
                                         "INSERT", "Mesh",   "MESH_",  "POLYLINE", "POLYLINEX", "00"};
    std::string d = "0" + end() + "SECTION" + end() + "2" + end() + "ENTITIES" + end();
    for (int i = 0; i < lines; ++i) {
        std::string text;
        if (pick(4) == 0) {
            text = kWords[pick(std::size(kWords))];
        } else {
            // Values of every length around the chunk's 64 bytes and the copy's 16.
            const int n = pick(6) == 0 ? pick(140) : pick(18);
            for (int k = 0; k < n; ++k) text += "0123456789.-abcXYZ"[pick(18)];
            if (blanks == Blanks::Anywhere && n > 2 && pick(5) == 0) text[pick(n)] = pick(2) ? ' ' : '\t';
        }
        if (blanks != Blanks::None) text = someBlanks() + text;
        if (blanks == Blanks::Anywhere) text += someBlanks();
        d += text + end();
    }
    // Enough lines after the last face for any skip to end before the section does.
    for (int i = 0; i < 40; ++i) d += "  0" + end() + "LINE" + end();
    return d + "0" + end() + "ENDSEC" + end() + "0" + end() + "EOF" + end();
}

}  // namespace tidex::test

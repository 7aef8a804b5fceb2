// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tidex::test {

// An ENTITIES section of plain faces, 21 MiB: long enough for several progress steps, reader
// blocks and blocks cleaned in parallel, and for a cancel to come in its middle.
inline std::string largeDrawing() {
    std::string text = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
    const std::string face = "  0\r\n3DFACE\r\n  8\r\nL\r\n 10\r\n1.0\r\n 20\r\n2.0\r\n 30\r\n3.0\r\n";
    while (text.size() < (21u << 20)) text += face;
    return text + "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
}

}  // namespace tidex::test

// SPDX-License-Identifier: MIT
// The body reader on any bytes. The first byte chooses the form: even, the rest is the binary
// record; odd, the rest is text, cut into group values at line ends (a line that starts with a
// tab continuing the one before, as group 3 does). Whatever the bytes, the reader ends with faces
// or a reason, never both; every piece has three or four corners, and every corner is a number.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cleaning/passes/acis_body.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static tidex::AcisBodyReader reader;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    tidex::AcisBody body;
    if ((data[0] & 1) == 0) {
        body = reader.readBinary(rest);
    } else {
        std::vector<tidex::AcisTextGroup> groups;
        std::size_t start = 0;
        while (start <= rest.size()) {
            std::size_t end = rest.find('\n', start);
            if (end == std::string_view::npos) end = rest.size();
            std::string_view line = rest.substr(start, end - start);
            int code = 1;
            if (!line.empty() && line[0] == '\t') {
                code = 3;
                line.remove_prefix(1);
            }
            groups.push_back({code, line});
            start = end + 1;
        }
        body = reader.readText(groups);
    }
    FUZZ_CHECK(body.ok() || (body.faces.empty() && body.curvedFacesLeftOut == 0), body.failure);
    FUZZ_CHECK(!body.ok() || body.failure.empty(), "a reason given with faces");
    for (const tidex::AcisFace& face : body.faces) {
        FUZZ_CHECK(!face.loops.empty(), "a face without loops");
        for (const tidex::AcisPiece& piece : face.pieces) {
            FUZZ_CHECK(piece.count == 3 || piece.count == 4, "a piece of another size");
            for (int i = 0; i < piece.count; ++i) {
                const tidex::Vec3 p = piece.corners[static_cast<std::size_t>(i)];
                FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z),
                           "a corner not a number");
            }
        }
    }
    return 0;
}

// SPDX-License-Identifier: MIT
#include "settings/line_writer.h"

namespace tidex {

Status writeStringLine(SafeOutputFile& out, std::string_view value) {
    std::string line;
    line.reserve(value.size() + 2);
    line += value;
    line += "\r\n";
    return out.write(line);
}

Status writeIntegerLine(SafeOutputFile& out, std::int16_t value) {
    return writeStringLine(out, integerText(value));
}

std::string integerText(std::int16_t value) {
    std::string text = std::to_string(value);
    if (value >= 0) text.insert(text.begin(), ' ');
    return text;
}

}  // namespace tidex

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tidex {

// Every line Tidex writes ends with CR LF, whatever the line ends of the file it read.
inline constexpr std::string_view kLineEnd = "\r\n";

inline void appendStringLine(std::string& out, std::string_view value) {
    out.append(value);
    out.append(kLineEnd);
}

// The print form of a number: a blank where a non-negative number's sign would go, so 1 is " 1"
// and -1 is "-1".
std::string integerText(std::int16_t value);

inline void appendIntegerLine(std::string& out, std::int16_t value) {
    appendStringLine(out, integerText(value));
}

}  // namespace tidex

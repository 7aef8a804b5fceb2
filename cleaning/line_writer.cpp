#include "cleaning/line_writer.h"

namespace tidex {

std::string integerText(std::int16_t value) {
    std::string text = std::to_string(value);
    if (value >= 0) text.insert(text.begin(), ' ');
    return text;
}

}  // namespace tidex

// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cleaning/output/safe_output.h"
#include "cleaning/status.h"

namespace tidex {

// The settings file's lines: a value as it stands, or a number in its print form, each ended
// by CR LF.
Status writeStringLine(SafeOutputFile& out, std::string_view value);
Status writeIntegerLine(SafeOutputFile& out, std::int16_t value);

// The print form of a number: a blank where a non-negative number's sign would go, so 1 is " 1"
// and -1 is "-1".
std::string integerText(std::int16_t value);

}  // namespace tidex

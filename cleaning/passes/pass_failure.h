// SPDX-License-Identifier: MIT
#pragma once

// The room passes/: lines or group-code pairs in, the kept lines out through the writer. Each pass
// stops at the first fault of its drawing by throwing PassFailure, which runPass() catches once;
// so every point of failure is one line, and no Status travels back up by hand.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "cleaning/status.h"

namespace tidex {

struct PassFailure {
    Status status;
};

[[noreturn]] inline void failPass(Status status) {
    throw PassFailure{std::move(status)};
}

// How both passes say that a drawing ended inside a section (named, or not when name is empty)
// that opened at `line`: "input ended inside the HEADER section that starts at line 4, before
// its ENDSEC".
inline std::string endedInSectionMessage(std::string_view name, std::uint64_t line) {
    std::string text = "input ended inside the ";
    if (!name.empty()) {
        text += name;
        text += ' ';
    }
    return text + "section that starts at line " + std::to_string(line) + ", before its ENDSEC";
}

}  // namespace tidex

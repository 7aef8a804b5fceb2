// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace tidex {

// What a caller may want of a running cleaning besides its result: to see how far it is, and to
// stop it. Both are optional; a pass with no hooks runs as fast as one without them.
struct CleanHooks {
    // The bytes of the input read so far, and the input's size (0 when it is not known, as for a
    // pipe). Called on the thread that runs the pass, at most once per kProgressStep bytes read
    // and once more when the whole input has been read.
    std::function<void(std::uint64_t read, std::uint64_t size)> progress;
    // Set from any thread; the pass looks at it whenever it reads a block of the input and then
    // fails with Status::Kind::Cancelled, leaving every file as it was.
    const std::atomic<bool>* cancel = nullptr;
};

inline constexpr std::uint64_t kProgressStep = 4u << 20;

}  // namespace tidex

// SPDX-License-Identifier: MIT
#pragma once

// The bit masks of the scan (one bit per byte of a 64-byte chunk) are read with these few names.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace tidex::bits {

// The place of the lowest set bit of a mask that is not empty. Saying it is not empty lets the
// compiler drop the case of none, which a mask here never is: one instruction.
[[gnu::always_inline]] inline std::size_t lowest(std::uint64_t m) {
    if (m == 0) __builtin_unreachable();
    return static_cast<std::size_t>(std::countr_zero(m));
}

// The place of the highest set bit of a mask that is not empty.
[[gnu::always_inline]] inline std::size_t highest(std::uint64_t m) {
    if (m == 0) __builtin_unreachable();
    return 63 - static_cast<std::size_t>(std::countl_zero(m));
}

// The place after the highest set bit of a mask that is not empty.
[[gnu::always_inline]] inline std::size_t pastHighest(std::uint64_t m) {
    return highest(m) + 1;
}

// The mask without its lowest set bit.
[[gnu::always_inline]] constexpr std::uint64_t clearLowest(std::uint64_t m) {
    return m & (m - 1);
}

// How many bits are set.
[[gnu::always_inline]] inline std::uint64_t count(std::uint64_t m) {
    return static_cast<std::uint64_t>(std::popcount(m));
}

}  // namespace tidex::bits

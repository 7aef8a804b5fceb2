// SPDX-License-Identifier: MIT
#pragma once

// The bit masks of the scan (one bit per byte of a 64-byte chunk) are read with these few names.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace tidex::bits {

// The place of the lowest set bit of a mask that is not empty. The compiler's own count, not
// std::countr_zero: that one must answer 64 for an empty mask, and even told the mask is not
// empty, GCC 12 builds the loops of the copy by chunks around it with more moves between
// registers (a few percent more instructions for the ordinary cleaning).
[[gnu::always_inline]] inline std::size_t lowest(std::uint64_t m) {
    return static_cast<std::size_t>(__builtin_ctzll(m));
}

// The place of the highest set bit of a mask that is not empty (as lowest(), the compiler's own
// count).
[[gnu::always_inline]] inline std::size_t highest(std::uint64_t m) {
    return 63 - static_cast<std::size_t>(__builtin_clzll(m));
}

// The place after the highest set bit of a mask that is not empty.
[[gnu::always_inline]] inline std::size_t pastHighest(std::uint64_t m) {
    return static_cast<std::size_t>(64 - __builtin_clzll(m));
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

// SPDX-License-Identifier: MIT
#pragma once

// The LFs of written lines, 64 bytes at a time: what finds the marks of a list of lines.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tidex::line_ends {

// The LFs among the 64 bytes at p, as a mask.
inline std::uint64_t lineEndsIn64(const char* p) {
#if defined(__SSE2__)
    std::uint64_t lf = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        lf |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))))
              << (16 * i);
    }
    return lf;
#else
    std::uint64_t lf = 0;
    for (int i = 0; i < 64; ++i) lf |= static_cast<std::uint64_t>(p[i] == '\n') << i;
    return lf;
#endif
}

// How many LFs the 64 bytes at p hold.
inline unsigned countIn64(const char* p) {
#if defined(__SSE2__)
    // Each LF as a byte 1, summed eight bytes at a time: no instruction for a bit count needed.
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        sum = _mm_add_epi8(sum, _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_set1_epi8(1)));
    }
    const __m128i eights = _mm_sad_epu8(sum, _mm_setzero_si128());
    return static_cast<unsigned>(_mm_cvtsi128_si32(eights) + _mm_extract_epi16(eights, 4));
#else
    unsigned n = 0;
    for (int i = 0; i < 64; ++i) n += p[i] == '\n';
    return n;
#endif
}

}  // namespace tidex::line_ends

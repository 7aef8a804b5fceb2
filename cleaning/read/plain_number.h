// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

#include "cleaning/read/line_reader.h"
#include "cleaning/read/line_scan.h"

namespace tidex {

// A number as coordinates are nearly always written, up to 16 bytes: an optional sign, then
// digits and at most one point. Tested on all its bytes at once, for a line from the reader (which
// has 16 readable bytes from its start): a branch per byte would be mispredicted at the point of
// most values. isNumber() says the same of these, and is the test for anything else.
[[gnu::always_inline]] inline bool isPlainNumber(std::string_view t) {
    static_assert(LineReader::kReadAhead >= 16);
    const std::size_t n = t.size();
    if (n - 1 >= 16) return false;
#if defined(TIDEX_VECTOR_SCAN)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data()));
    const __m128i fromZero = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero);
    const __m128i point = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'));
    const __m128i sign =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')));
    const unsigned in = (1u << n) - 1;
    const unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(digit)) & in;
    const unsigned points = static_cast<unsigned>(_mm_movemask_epi8(point)) & in;
    const unsigned first = static_cast<unsigned>(_mm_movemask_epi8(sign)) & 1u;
    return (digits | points | first) == in && (points & (points - 1)) == 0 && digits != 0;
#else
    const char* p = t.data();
    const char* end = p + n;
    if (*p == '-' || *p == '+') ++p;
    bool digits = false, point = false;
    for (; p < end; ++p) {
        if (static_cast<unsigned>(static_cast<unsigned char>(*p) - '0') <= 9)
            digits = true;
        else if (*p == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
#endif
}

}  // namespace tidex

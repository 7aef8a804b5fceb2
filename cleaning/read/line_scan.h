// SPDX-License-Identifier: MIT
#pragma once

// The line reader's scanning kernel, apart from its interface: how line ends and blanks are
// found 64 bytes at a time. Only the line reader includes this.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cleaning/read/bits.h"
#include "cleaning/read/text_compare.h"

// The plain C++ scan is what every machine can run; TIDEX_PLAIN_SCAN builds it even where the
// vector scan is there, so that a test build can run the reader's tests through it.
#if defined(__SSE2__) && !defined(TIDEX_PLAIN_SCAN)
#define TIDEX_VECTOR_SCAN 1
#include <emmintrin.h>
#endif

// Where the vector scan is built for x86-64 by GCC or Clang, the loops that take a section's lines
// a chunk at a time (the ordinary cleaning's copy, Super Clean's entities) are built a second time
// for the processors most machines have now (wider vectors, three-operand vector instructions,
// and one instruction each for a mask's lowest bit and for clearing it), and chosen when the pass
// runs. TIDEX_BASELINE_SCAN builds only the first, so that a test build can run it on a machine
// that has the newer instructions.
#if defined(TIDEX_VECTOR_SCAN) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(TIDEX_BASELINE_SCAN)
#define TIDEX_WIDE_SCAN 1
#define TIDEX_WIDE_TARGET "avx2,bmi,bmi2,popcnt"
#include <immintrin.h>
#endif

namespace tidex::line_scan {

#if defined(TIDEX_VECTOR_SCAN)
inline std::uint32_t mask16(__m128i eq) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(eq));
}
inline __m128i blanks16(__m128i v) {
    return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
}
#endif

// Bit i is set when p[i] ends a line: an LF, or a CR that no LF follows (the LF of a CR LF
// pair ends it). Reads p[0] to p[64].
inline std::uint64_t lineEnds(const char* p) {
#if defined(TIDEX_VECTOR_SCAN)
    // The byte after each is compared in a second load, one byte on: a CR's own LF is then in
    // the same lane, and one mask per 16 bytes is all that is moved out of the vector unit.
    std::uint64_t ends = 0;
    for (int i = 0; i < 4; ++i) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i + 1));
        __m128i lf = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
        __m128i loneCr = _mm_andnot_si128(_mm_cmpeq_epi8(after, _mm_set1_epi8('\n')),
                                          _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        ends |= static_cast<std::uint64_t>(mask16(_mm_or_si128(lf, loneCr))) << (16 * i);
    }
    return ends;
#else
    std::uint64_t lf = 0;
    std::uint64_t cr = 0;
    for (int i = 0; i < 64; ++i) {
        lf |= static_cast<std::uint64_t>(p[i] == '\n') << i;
        cr |= static_cast<std::uint64_t>(p[i] == '\r') << i;
    }
    std::uint64_t lfAfter = (lf >> 1) | (static_cast<std::uint64_t>(p[64] == '\n') << 63);
    return lf | (cr & ~lfAfter);
#endif
}

// How many blanks open the line at p, where more than 16 are: none of the first 16 is other.
inline std::size_t moreLeadingBlanks(const char* p);

// How many blanks open the line at p. Stops at the line's end, which is no blank.
inline std::size_t leadingBlanks(const char* p) {
#if defined(TIDEX_VECTOR_SCAN)
    // Nearly every line has fewer than 16: one look, and the longer runs apart.
    const std::uint32_t mask = mask16(blanks16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    if (mask == 0xffff) [[unlikely]]
        return moreLeadingBlanks(p);
    // (The bit past the 16 only tells the compiler the count needs no case for zero.)
    return static_cast<unsigned>(std::countr_zero(~mask | 0x10000u));
#else
    std::size_t n = 0;
    while (isBlank(p[n])) ++n;
    return n;
#endif
}

inline std::size_t moreLeadingBlanks(const char* p) {
    std::size_t n = 16;
    while (isBlank(p[n])) ++n;
    return n;
}

// The first CR or LF at or after p; one must follow (the reader's blocks end in LF padding).
inline const char* findLineEnd(const char* p) {
#if defined(TIDEX_VECTOR_SCAN)
    for (;;) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        std::uint32_t mask = mask16(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
        if (mask != 0) return p + std::countr_zero(mask);
        p += 16;
    }
#else
    while (*p != '\n' && *p != '\r') ++p;
    return p;
#endif
}

// The whole lines among the 64 bytes at p, a line's start, for a copy that takes them a chunk at
// a time. Bit i of ends is set where p[i] ends a line (as in lineEnds()), bit i of starts where
// a line's text starts after its leading blanks, one bit per line and in the same order (the
// text of a line with nothing else is empty, its bit on the line's end or its CR). The text of
// each line runs from its start bit to its end bit less crlf. Where those bits do not tell the
// texts (a lone CR, a blank before a line end, LF and CR LF ends in one chunk), careful is set:
// those lines are taken one at a time. Reads p[0] to p[64].
struct ChunkLines {
    std::uint64_t ends;
    std::uint64_t starts;
    std::uint64_t careful;
    unsigned crlf;  // 1 when the lines end in CR LF, 0 when in LF alone
};

// The chunk's lines from its masks of LF, CR and blank bytes.
inline ChunkLines chunkFromMasks(const char* p, std::uint64_t lf, std::uint64_t cr, std::uint64_t blank) {
    const std::uint64_t lfAfter = (lf >> 1) | (static_cast<std::uint64_t>(p[64] == '\n') << 63);
    const std::uint64_t pairedCr = cr & lfAfter;
    const std::uint64_t loneCr = cr & ~lfAfter;
    ChunkLines c;
    c.ends = lf | loneCr;
    if (c.ends == 0) return {0, 0, 1, 0};
    // Only the whole lines count: the rest is looked at again with the next chunk.
    const std::uint64_t whole = ~std::uint64_t{0} >> std::countl_zero(c.ends);
    const std::uint64_t crs = cr & whole;
    c.crlf = crs != 0;
    // With CR LF ends every LF follows a CR; with LF ends there is no CR at all.
    const std::uint64_t mixed = crs != 0 ? lf & ~(pairedCr << 1) : 0;
    c.careful = (loneCr | (blank & ((lf | cr) >> 1)) | mixed) & whole;
    // A line starts at p and after every end; a run of blanks there is skipped by adding its
    // first bit to the blanks, which carries to the first byte after the run.
    const std::uint64_t lineStarts = (c.ends << 1) | 1;
    c.starts = ((blank + (lineStarts & blank)) & ~blank) | (lineStarts & ~blank);
    return c;
}

inline ChunkLines chunkLines(const char* p) {
    std::uint64_t lf = 0, cr = 0, blank = 0;
#if defined(TIDEX_VECTOR_SCAN)
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        lf |= static_cast<std::uint64_t>(mask16(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))) << (16 * i);
        cr |= static_cast<std::uint64_t>(mask16(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))) << (16 * i);
        blank |= static_cast<std::uint64_t>(mask16(blanks16(v))) << (16 * i);
    }
#else
    for (int i = 0; i < 64; ++i) {
        lf |= static_cast<std::uint64_t>(p[i] == '\n') << i;
        cr |= static_cast<std::uint64_t>(p[i] == '\r') << i;
        blank |= static_cast<std::uint64_t>(isBlank(p[i])) << i;
    }
#endif
    return chunkFromMasks(p, lf, cr, blank);
}

#if defined(TIDEX_WIDE_SCAN)
// As chunkLines(), 32 bytes at a time, for the processors that have the instructions (see
// TIDEX_WIDE_TARGET); only code built for that target may call it.
[[gnu::target(TIDEX_WIDE_TARGET), gnu::always_inline]] inline std::uint64_t mask64(__m256i lo, __m256i hi,
                                                                                 __m256i c) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, c))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, c))))
               << 32;
}
[[gnu::target(TIDEX_WIDE_TARGET)]] inline ChunkLines chunkLinesWide(const char* p) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const std::uint64_t lf = mask64(lo, hi, _mm256_set1_epi8('\n'));
    const std::uint64_t cr = mask64(lo, hi, _mm256_set1_epi8('\r'));
    const std::uint64_t blank = mask64(lo, hi, _mm256_set1_epi8(' ')) | mask64(lo, hi, _mm256_set1_epi8('\t'));
    return chunkFromMasks(p, lf, cr, blank);
}
// Whether this processor has the instructions of TIDEX_WIDE_TARGET (and its system keeps their
// registers), asked once.
inline bool wideScanSupported() {
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    return wide;
}
#endif

// Whether any of the 64 bytes at p may be an h or a y in either case: a chunk without one holds
// no word that has them, and its lines need no look for one. One compare per byte: with the
// bits 0x31 set, those four letters become y, as do only I, X and their lower case, which the
// look may take for them.
constexpr char kHyBits = 0x31;
inline bool mayHoldHy(const char* p) {
#if defined(TIDEX_VECTOR_SCAN)
    __m128i found = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        found = _mm_or_si128(found, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(kHyBits)), _mm_set1_epi8('y')));
    }
    return mask16(found) != 0;
#else
    bool found = false;
    for (int i = 0; i < 64; ++i) found |= (p[i] | kHyBits) == 'y';
    return found;
#endif
}

#if defined(TIDEX_WIDE_SCAN)
[[gnu::target(TIDEX_WIDE_TARGET)]] inline bool mayHoldHyWide(const char* p) {
    const __m256i bits = _mm256_set1_epi8(kHyBits), y = _mm256_set1_epi8('y');
    const __m256i lo = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), bits);
    const __m256i hi = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), bits);
    const __m256i found = _mm256_or_si256(_mm256_cmpeq_epi8(lo, y), _mm256_cmpeq_epi8(hi, y));
    return !_mm256_testz_si256(found, found);
}
#endif

template <bool kWide>
[[gnu::always_inline]] inline bool mayHoldHyFor(const char* p) {
#if defined(TIDEX_WIDE_SCAN)
    if constexpr (kWide) return mayHoldHyWide(p);
#endif
    return mayHoldHy(p);
}

// chunkLines(), or chunkLinesWide() in code built for TIDEX_WIDE_TARGET (kWide).
template <bool kWide>
[[gnu::always_inline]] inline ChunkLines chunkLinesFor(const char* p) {
#if defined(TIDEX_WIDE_SCAN)
    if constexpr (kWide) return chunkLinesWide(p);
#endif
    return chunkLines(p);
}

// The line at pos, found through ends, the line-end mask of the 64 bytes before chunk; the next
// 64 bytes are looked at once the mask is used up. A line whose end is the block's last byte or
// lies past it is left to the reader's slow path: the block may go on, or a CR there may be
// followed by LF. Bits before pos are never set: chunk starts at pos when ends is reset.
inline bool step(const char*& pos, const char*& chunk, std::uint64_t& ends, const char* dataEnd,
                 std::string_view& line) {
    while (ends == 0) {
        ends = lineEnds(chunk);
        chunk += 64;
    }
    const char* start = chunk - 64;
    const char* end = start + bits::lowest(ends);
    if (end + 1 >= dataEnd) return false;
    ends = bits::clearLowest(ends);
    // The blanks are looked for at the line's start itself, not in a mask of the 64 bytes: about
    // one line in eight starts in the 64 bytes before, and choosing between the two ways costs a
    // mispredicted branch each time, more than the one load the look here takes.
    const char* b = pos + leadingBlanks(pos);
    const char* e = end;
    if (e > b && e[-1] == '\r') [[likely]]  // the CR of a CR LF pair
        --e;
    while (e > b && isBlank(e[-1])) --e;
    line = std::string_view(b, static_cast<std::size_t>(e - b));
    pos = end + 1;
    return true;
}

}  // namespace tidex::line_scan

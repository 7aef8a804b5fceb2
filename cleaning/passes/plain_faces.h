// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "cleaning/output/stream_writer.h"
#include "cleaning/passes/face_writer.h"
#include "cleaning/read/bits.h"
#include "cleaning/read/group_reader.h"
#include "cleaning/read/line_reader.h"
#include "cleaning/read/line_scan.h"

// Super Clean's copy of 3DFACEs whose groups come in the order writers use, a chunk of 64 bytes at
// a time, shared by the pass and by the threads that clean blocks ahead of it, so that both give
// the same lines for the same face.
namespace tidex {

// The slot of a corner group 10 to 33, or -1.
inline int slotOf(int code) {
    static constexpr std::array<std::int8_t, 34> kSlots = [] {
        std::array<std::int8_t, 34> slots{};
        for (int c = 0; c < 34; ++c)
            slots[static_cast<std::size_t>(c)] =
                static_cast<std::int8_t>(c >= 10 && c % 10 <= 3 ? (c / 10 - 1) * 4 + c % 10 : -1);
        return slots;
    }();
    return static_cast<unsigned>(code) < kSlots.size() ? kSlots[static_cast<std::size_t>(code)] : -1;
}

// The groups the reading of a 3DFACE passes over: all but its corners, its layer (8), paper space
// (67), application groups (102), comments (999) and extended data (1000 and up).
inline bool passedOverByFace(int code) {
    return code > 0 && code < 999 && code != 8 && code != 67 && code != 102 && slotOf(code) < 0;
}

// The groups of a 3DFACE in writers' order before and after its corners, for FacesPass's copy of
// such a face: a group code, then its value, one line at a time.
struct PlainFaceGroups {
    // The steps at a group code before and after the corners (at its value: one more), and what
    // take() says besides the next step.
    static constexpr int kBefore = -2, kAfter = 24, kEnd = 100, kOther = 101, kType = 102;

    std::string_view layer;
    bool layered = false;  // the layer group was met
    bool layerNext = false;
    std::uint64_t pairs = 0;

    // The line at step, before or after the corners: the next step (1 at the first corner's value);
    // kEnd at the group code 0 after the corners; kOther where the general reading is wanted.
    [[gnu::noinline]] int take(int step, std::string_view text) {
        if (step & 1) {
            if (layerNext) layer = text;
            return step - 1;
        }
        int code;
        if (!GroupReader::codeOfLine(text, code)) return kOther;
        if (code == 0) return step == kAfter ? kEnd : kOther;
        if (code == 10 && step == kBefore) return 1;
        // A second layer group is left to the general reading, which takes the last.
        if (code == 8 ? layered : !passedOverByFace(code)) return kOther;
        layerNext = code == 8;
        layered = layered || layerNext;
        ++pairs;
        return step + 1;
    }
};

// The group code lines of a face's corners in the order writers put them, as the output has them
// (10, 20, 30, 11, ... 33, each followed by CR LF), by the step of the face's copy: the group code
// line of each corner and its value line (FacesPass::copyPlainFace()). One load a line.
constexpr std::array<std::uint32_t, 24> kCornerCodeLines = [] {
    std::array<std::uint32_t, 24> lines{};
    for (int step = 0; step < 24; ++step) {
        const int corner = step / 2 / 3, axis = step / 2 % 3;
        const unsigned char text[4] = {static_cast<unsigned char>('1' + axis),
                                       static_cast<unsigned char>('0' + corner), '\r', '\n'};
        // As the bytes lie in memory.
        lines[static_cast<std::size_t>(step)] =
            std::endian::native == std::endian::little
                ? text[0] | text[1] << 8 | text[2] << 16 | static_cast<std::uint32_t>(text[3]) << 24
                : static_cast<std::uint32_t>(text[0]) << 24 | text[1] << 16 | text[2] << 8 | text[3];
    }
    return lines;
}();

// A chunk of 64 bytes for the copy of a face in writers' order: its lines, as the reader's chunks
// give them (line_scan::chunkLines()), and which of its bytes a plain number (isPlainNumber()) may
// hold, so that each corner's value is tested with a few operations on these masks. Reads p[0] to
// p[64].
struct NumberChunk {
    line_scan::ChunkLines lines;
    std::uint64_t points;
    std::uint64_t numeric;  // a digit, a point, or a sign where a line's text starts
};

inline NumberChunk numberChunk(std::uint64_t lf, std::uint64_t cr, std::uint64_t blank, std::uint64_t digits,
                               std::uint64_t points, std::uint64_t signs, const char* p) {
    NumberChunk c;
    c.lines = line_scan::chunkFromMasks(p, lf, cr, blank);
    c.points = points;
    c.numeric = digits | points | (signs & c.lines.starts);
    return c;
}

inline NumberChunk numberChunkAt(const char* p) {
    std::uint64_t lf = 0, cr = 0, blank = 0, digits = 0, points = 0, signs = 0;
#if defined(TIDEX_VECTOR_SCAN)
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const __m128i fromZero = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        const auto mask = [&](__m128i eq) {
            return static_cast<std::uint64_t>(line_scan::mask16(eq)) << (16 * i);
        };
        lf |= mask(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
        cr |= mask(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        blank |= mask(line_scan::blanks16(v));
        digits |= mask(_mm_cmpeq_epi8(_mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero));
        points |= mask(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')));
        signs |=
            mask(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')), _mm_cmpeq_epi8(v, _mm_set1_epi8('+'))));
    }
#else
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        lf |= p[i] == '\n' ? bit : 0;
        cr |= p[i] == '\r' ? bit : 0;
        blank |= isBlank(p[i]) ? bit : 0;
        digits |= static_cast<unsigned>(static_cast<unsigned char>(p[i]) - '0') <= 9 ? bit : 0;
        points |= p[i] == '.' ? bit : 0;
        signs |= p[i] == '-' || p[i] == '+' ? bit : 0;
    }
#endif
    return numberChunk(lf, cr, blank, digits, points, signs, p);
}

#if defined(TIDEX_WIDE_SCAN)
// The bits of the bytes of two vectors' compares, as one mask of 64.
[[gnu::target(TIDEX_WIDE_TARGET), gnu::always_inline]] inline std::uint64_t maskOf(__m256i lo, __m256i hi) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}
// The bytes the wide scan looks for, 32 of each, loaded with the compare that uses them: a byte
// built into a vector register would take three instructions every chunk.
struct alignas(32) WideBytes {
    char b[32];
};
constexpr WideBytes wideBytes(char c) {
    WideBytes w{};
    for (char& x : w.b) x = c;
    return w;
}
constexpr WideBytes kWideLf = wideBytes('\n'), kWideCr = wideBytes('\r'), kWideSpace = wideBytes(' '),
                    kWideTab = wideBytes('\t'), kWideZero = wideBytes('0'), kWideNine = wideBytes(9),
                    kWidePoint = wideBytes('.'), kWideMinus = wideBytes('-'), kWidePlus = wideBytes('+');

[[gnu::target(TIDEX_WIDE_TARGET), gnu::always_inline]] inline __m256i wide(const WideBytes& w) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(w.b));
}
[[gnu::target(TIDEX_WIDE_TARGET), gnu::always_inline]] inline std::uint64_t wideMask(__m256i lo, __m256i hi,
                                                                                     const WideBytes& w) {
    return maskOf(_mm256_cmpeq_epi8(lo, wide(w)), _mm256_cmpeq_epi8(hi, wide(w)));
}
[[gnu::target(TIDEX_WIDE_TARGET), gnu::always_inline]] inline std::uint64_t wideMask(__m256i lo, __m256i hi,
                                                                                     const WideBytes& w,
                                                                                     const WideBytes& v) {
    return maskOf(_mm256_or_si256(_mm256_cmpeq_epi8(lo, wide(w)), _mm256_cmpeq_epi8(lo, wide(v))),
                  _mm256_or_si256(_mm256_cmpeq_epi8(hi, wide(w)), _mm256_cmpeq_epi8(hi, wide(v))));
}

// As numberChunkAt(), 32 bytes at a time; only code built for TIDEX_WIDE_TARGET may call it.
[[gnu::target(TIDEX_WIDE_TARGET)]] inline NumberChunk numberChunkWide(const char* p) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i loDigit = _mm256_sub_epi8(lo, wide(kWideZero)),
                  hiDigit = _mm256_sub_epi8(hi, wide(kWideZero));
    const std::uint64_t digits =
        maskOf(_mm256_cmpeq_epi8(_mm256_min_epu8(loDigit, wide(kWideNine)), loDigit),
               _mm256_cmpeq_epi8(_mm256_min_epu8(hiDigit, wide(kWideNine)), hiDigit));
    return numberChunk(wideMask(lo, hi, kWideLf), wideMask(lo, hi, kWideCr),
                       wideMask(lo, hi, kWideSpace, kWideTab), digits, wideMask(lo, hi, kWidePoint),
                       wideMask(lo, hi, kWideMinus, kWidePlus), p);
}
#endif

template <bool kWide>
[[gnu::always_inline]] inline NumberChunk numberChunkFor(const char* p) {
#if defined(TIDEX_WIDE_SCAN)
    if constexpr (kWide) return numberChunkWide(p);
#endif
    return numberChunkAt(p);
}

// Faces in the order writers use.
//
// Nearly every 3DFACE comes as writers write it: its layer and perhaps a colour, handle,
// linetype, owner or subclass group, then 10, 20, 30 to 13, 23, 33 with plain numbers, perhaps
// its edge flags, then the next entity. Such a face is read here a chunk of 64 bytes at a time,
// with no look at what each group means, and its lines copied once, straight into the output:
// its corners come in the order they are written. Anything else is left to the general reading
// from the face's first group, with nothing changed here, so that its output, counts and
// messages are what they always were.
//
// What copyPlainFace() hands a copied face to, a Sink, has:
//   char* roomFor(std::size_t bytes): where the copy may go in the output, or nullptr (then it
//     goes to a spare buffer, see writeCopiedFace());
//   bool takesFaceAt(const char* type): whether the face whose 3DFACE line starts there is copied
//     too, once the one before is;
//   void copied(char* room, const char* begin, char* end, bool layered, std::string_view layer,
//               const char* next, std::uint64_t lines): the face copied from begin to end (in the
//     output where room is begin), its layer group if it had one, where the next entity's
//     group code line starts and the lines read up to it.

enum class PlainFace : std::uint8_t {
    Left,         // not in writers' order: nothing was read
    BeforeOther,  // copied, up to the group code 0 of the next entity
    BeforeFace,   // copied, and the next entity's 0 / 3DFACE pair read
};

// The face whose first group starts at `at`, where its groups come in writers' order: copied,
// with `at` moved past it (see PlainFace; type is the 3DFACE line read after it), and handed to
// `sink` (see PlainFaceSink). Where they do
// not, or where the face does not end before the end of the reader's block is near, nothing
// changes: the general reading reads on from `at`, also into the next block. The lines are
// taken from the masks of one chunk after another; unlike the reader's own taking there is no
// slow way here: a chunk its masks cannot tell and a line longer than a chunk are left to the
// general reading too.
template <bool kWide, class Sink>
[[gnu::always_inline]] inline PlainFace copyPlainFace(LineReader::Cursor& at, std::string_view& type,
                                                      Sink& sink) {
    // "0", "3DFACE" and the corners, each value at most 16 bytes, and the run of the last copy.
    constexpr std::size_t kMostBytes = 11 + 12 * (4 + 16 + 2) + StreamWriter::kReadAhead;
    // Where the writer's buffer is nearly full, the copy goes to a spare buffer, from which
    // FaceWriter::write() takes the lines.
    char spare[kMostBytes];
    char* const room = sink.roomFor(kMostBytes);
    char* const begin = room != nullptr ? room : spare;
    std::memcpy(begin, "0\r\n3DFACE\r\n", 11);
    char* o = begin + 11;
    // The steps, one a line: each corner's group code and value (0 to 23), the groups before
    // and after the corners (PlainFaceGroups), and the next entity's type once it is copied.
    int step = PlainFaceGroups::kBefore;
    PlainFaceGroups groups;
    const char* next = at.pos;  // the next chunk's start
    for (;;) {
        // A chunk whose 64 bytes and the one after are all read, as the reader takes its chunks.
        if (at.dataEnd - next < 66) break;
        const NumberChunk c = numberChunkFor<kWide>(next);
        if (c.lines.ends == 0 || c.lines.careful != 0) break;
        const char* const base = next;
        next += bits::pastHighest(c.lines.ends);
        std::uint64_t textEnds = c.lines.ends >> c.lines.crlf;
        std::uint64_t starts = c.lines.starts;
        const std::uint64_t numeric = c.numeric, points = c.points;
        do {
            std::size_t start = bits::lowest(starts);
            std::size_t end = bits::lowest(textEnds);
            std::size_t n = end - start;
            const char* text = base + start;
            starts = bits::clearLowest(starts);
            textEnds = bits::clearLowest(textEnds);
            if (static_cast<unsigned>(step) < 24) [[likely]] {
                const std::uint32_t code = kCornerCodeLines[static_cast<unsigned>(step)];
                if (!(step & 1)) {
                    if (n != 2 || std::memcmp(text, &code, 2) != 0) return PlainFace::Left;
                    ++step;
                    // Its value, where the chunk has it too, at once.
                    if (textEnds == 0) break;
                    start = bits::lowest(starts);
                    end = bits::lowest(textEnds);
                    n = end - start;
                    text = base + start;
                    starts = bits::clearLowest(starts);
                    textEnds = bits::clearLowest(textEnds);
                }
                // A plain number of at most 16 bytes (as isPlainNumber() has it) that ends in a
                // digit, so it has one.
                if (n - 1 >= 16) return PlainFace::Left;
                const std::uint64_t in = ((std::uint64_t{1} << n) - 1) << start;
                const std::uint64_t point = points & in;
                if ((((numeric & in) ^ in) | (point & (point - 1))) != 0 ||
                    static_cast<unsigned char>(text[n - 1] - '0') > 9)
                    return PlainFace::Left;
                // A line from the reader has 16 readable bytes from its start.
                std::memcpy(o, &code, 4);
                std::memcpy(o + 4, text, 16);
                std::memcpy(o + 4 + n, "\r\n", 2);
                o += n + 6;
                ++step;
                continue;
            }
            if (step == PlainFaceGroups::kType) {
                // Another face comes: its 0 / 3DFACE pair is read here.
                if (n != 6 || std::memcmp(text, "3DFACE", 6) != 0) return PlainFace::BeforeOther;
                if (!sink.takesFaceAt(text)) return PlainFace::BeforeOther;
                const char* const after = base + end + c.lines.crlf + 1;
                at = {after, after, 0, at.dataEnd, at.lines + 2};
                type = {text, n};
                return PlainFace::BeforeFace;
            }
            // The lines most faces have around their corners without a call: a value passed
            // over or the layer's, and the group codes 8, 10 and 0.
            if (step & 1) {
                if (groups.layerNext) groups.layer = {text, n};
                --step;
                continue;
            }
            if (n == 2 && step == PlainFaceGroups::kBefore && text[0] == '1' && text[1] == '0') {
                step = 1;
                continue;
            }
            if (n == 1 && text[0] == '8' && !groups.layered) {
                groups.layered = groups.layerNext = true;
                ++groups.pairs;
                ++step;
                continue;
            }
            if (n != 1 || text[0] != '0') {
                step = groups.take(step, {text, n});
                if (step < PlainFaceGroups::kEnd) continue;
                if (step == PlainFaceGroups::kOther) return PlainFace::Left;
            } else if (step != PlainFaceGroups::kAfter) {
                return PlainFace::Left;
            }
            // The next entity's group code 0, from its line's start: after the blanks before it,
            // the line end of the line before.
            const char* lineStart = text;
            while (lineStart > base && isBlank(lineStart[-1])) --lineStart;
            const std::uint64_t lines = at.lines + 24 + 2 * groups.pairs;
            sink.copied(room, begin, o, groups.layered, groups.layer, lineStart, lines);
            at = {lineStart, lineStart, 0, at.dataEnd, lines};
            step = PlainFaceGroups::kType;
        } while (textEnds != 0);
    }
    return step == PlainFaceGroups::kType ? PlainFace::BeforeOther : PlainFace::Left;
}

// A face copied into a spare buffer, from begin to end, written through the writer: its lines,
// each up to its CR LF (no value has a CR); the spare buffer has the readable bytes after each
// that the writer may load.
[[gnu::noinline]] inline void writeCopiedFace(FaceWriter& writer, const char* begin, const char* end) {
    FaceLines face;
    const char* p = begin;
    for (int line = 0; line < 26; ++line) {
        const char* e = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
        face.put(line, {p, static_cast<std::size_t>(e - p)});
        p = e + 2;
    }
    writer.write(face);
}

}  // namespace tidex

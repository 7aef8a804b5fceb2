#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cleaning/status.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tidex {

// Reads a drawing line by line: every line is one value, with the blanks (spaces and tabs)
// around it dropped, so right-aligned group codes come back bare and commas or quotes inside a
// text value stay data. CR LF, LF and a lone CR each end a line; the last line needs none.
//
// Drawings run to hundreds of megabytes and tens of millions of lines, so the file is read in
// large page-aligned blocks and the line ends of 64 bytes at a time are found at once, as a bit
// mask: finding a line then costs a few instructions that do not wait on the previous line's
// bytes. A returned line points into the block and is valid until the next call; at least
// kReadAhead bytes after its start can be read.
class LineReader {
  public:
    static constexpr std::size_t kReadAhead = 16;

    LineReader() = default;
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader();

    // Opens the file and reads its first block. Folders, unreadable files and binary drawings
    // are refused here, before anything else happens.
    Status open(const std::string& path);
    void close();

    // True once no data remains; may read the next block to find out.
    bool atEnd();

    // The next line. False when no data remains, or when reading failed (see status()).
    bool next(std::string_view& line) {
        if (!step(pos_, chunk_, ends_, nonBlank_, dataEnd_, line)) return nextSlow(line);
        ++lines_;
        return true;
    }

    // The reader's position for a loop over many lines, such as the one that copies an ENTITIES
    // section of tens of millions: kept in a local Cursor it stays in registers instead of going
    // through memory on every line. Take one with cursor(), read with next(cursor, line), and
    // hand it back with resume() before the reader is used otherwise.
    struct Cursor {
        const char* pos;
        const char* chunk;
        std::uint64_t ends;
        std::uint64_t nonBlank;
        const char* dataEnd;
        std::uint64_t lines;  // the number of the line read last
    };
    Cursor cursor() const { return {pos_, chunk_, ends_, nonBlank_, dataEnd_, lines_}; }
    void resume(const Cursor& c) {
        pos_ = c.pos;
        chunk_ = c.chunk;
        ends_ = c.ends;
        nonBlank_ = c.nonBlank;
        lines_ = c.lines;
    }
    // As next(line). When it returns false the reader has been resumed already.
    bool next(Cursor& c, std::string_view& line) {
        if (step(c.pos, c.chunk, c.ends, c.nonBlank, c.dataEnd, line)) {
            ++c.lines;
            return true;
        }
        resume(c);
        bool got = nextSlow(line);
        c = cursor();
        return got;
    }

    // How many lines have been read, which is the number of the line read last.
    std::uint64_t lineNumber() const { return lines_; }
    // Fails only when the system could not read the file.
    const Status& status() const { return status_; }
    const std::string& path() const { return path_; }

  private:
    static constexpr std::size_t kBlock = 1u << 20;
    // The block is followed by this many LF bytes: a 64-byte mask and the byte after it, and a
    // 16-byte load at any line start, stay inside the buffer.
    static constexpr std::size_t kPad = 128;

    static bool blank(char c) { return c == ' ' || c == '\t'; }

    // Bit i is set when p[i] ends a line: an LF, or a CR that no LF follows (the LF of a CR LF
    // pair ends it). nonBlank gets bit i set when p[i] is neither space nor tab. Reads p[0] to p[64].
    static std::uint64_t lineEnds(const char* p, std::uint64_t& nonBlank) {
        std::uint64_t lf = 0;
        std::uint64_t cr = 0;
        std::uint64_t blanks = 0;
#if defined(__SSE2__) && !defined(TIDEX_PLAIN_SCAN)
        const __m128i lfs = _mm_set1_epi8('\n');
        const __m128i crs = _mm_set1_epi8('\r');
        const __m128i spaces = _mm_set1_epi8(' ');
        const __m128i tabs = _mm_set1_epi8('\t');
        auto bits = [](__m128i eq) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(eq)));
        };
        for (int i = 0; i < 4; ++i) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
            lf |= bits(_mm_cmpeq_epi8(v, lfs)) << (16 * i);
            cr |= bits(_mm_cmpeq_epi8(v, crs)) << (16 * i);
            blanks |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, spaces), _mm_cmpeq_epi8(v, tabs))) << (16 * i);
        }
#else
        for (int i = 0; i < 64; ++i) {
            lf |= static_cast<std::uint64_t>(p[i] == '\n') << i;
            cr |= static_cast<std::uint64_t>(p[i] == '\r') << i;
            blanks |= static_cast<std::uint64_t>(blank(p[i])) << i;
        }
#endif
        nonBlank = ~blanks;
        std::uint64_t lfAfter = (lf >> 1) | (static_cast<std::uint64_t>(p[64] == '\n') << 63);
        return lf | (cr & ~lfAfter);
    }

    // How many blanks open the line at p. Stops at the line's end, which is no blank.
    static std::size_t leadingBlanks(const char* p) {
        std::size_t n = 0;
#if defined(__SSE2__) && !defined(TIDEX_PLAIN_SCAN)
        for (;;) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n));
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')))));
            if (mask != 0xffff) return n + static_cast<std::size_t>(std::countr_zero(~mask | 0x10000u));
            n += 16;
        }
#else
        while (blank(p[n])) ++n;
        return n;
#endif
    }

    // The line at pos, found through ends, the line-end mask of the 64 bytes before chunk; the
    // next 64 bytes are looked at once the mask is used up. A line whose end is the block's last
    // byte or lies past it is left to nextSlow(): the block may go on, or a CR there may be
    // followed by LF. Bits before pos are never set: chunk starts at pos when ends is reset.
    static bool step(const char*& pos, const char*& chunk, std::uint64_t& ends, std::uint64_t& nonBlank,
                     const char* dataEnd, std::string_view& line) {
        while (ends == 0) {
            ends = lineEnds(chunk, nonBlank);
            chunk += 64;
        }
        const char* start = chunk - 64;
        const char* end = start + std::countr_zero(ends);
        if (end + 1 >= dataEnd) return false;
        ends &= ends - 1;
        // A line that starts inside these 64 bytes finds its first non-blank in the mask: its own
        // end, at the latest, is no blank.
        // (The top bit, past that end, only tells the compiler the mask is never zero.)
        const char* b = pos >= start ? pos + std::countr_zero((nonBlank >> (pos - start)) | (1ull << 63))
                                     : pos + leadingBlanks(pos);
        const char* e = end;
        if (e > b && e[-1] == '\r') --e;  // the CR of a CR LF pair
        while (e > b && blank(e[-1])) --e;
        line = std::string_view(b, static_cast<std::size_t>(e - b));
        pos = end + 1;
        return true;
    }

    // The first CR or LF at or after p. The block is followed by LF padding, so it always stops.
    static const char* findLineEnd(const char* p) {
#if defined(__SSE2__)
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        for (;;) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            unsigned mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
            if (mask != 0) return p + __builtin_ctz(mask);
            p += 16;
        }
#else
        while (*p != '\n' && *p != '\r') ++p;
        return p;
#endif
    }

    void take(std::string_view& line, const char* end, const char* next) {
        const char* b = pos_;
        while (b < end && blank(*b)) ++b;
        const char* e = end;
        while (e > b && blank(e[-1])) --e;
        line = std::string_view(b, static_cast<std::size_t>(e - b));
        pos_ = next;
        ++lines_;
        resetEnds();
    }

    // Forgets the line-end mask: the next line is looked for from pos_ afresh.
    void resetEnds() {
        chunk_ = pos_;
        ends_ = 0;
    }

    bool nextSlow(std::string_view& line);
    // Moves the unread rest before the read area and reads one more block after it.
    bool refill();
    void setPadding();

    std::string path_;
    int fd_ = -1;
    bool eof_ = true;
    char* buffer_ = nullptr;  // [ prefix | read area of kBlock | kPad ]
    std::size_t prefix_ = 0;  // room before the read area for a line cut by the block's end
    const char* pos_ = nullptr;
    const char* dataEnd_ = nullptr;
    const char* chunk_ = nullptr;  // where the next 64 bytes to look at start
    std::uint64_t ends_ = 0;       // the line ends not yet used in the 64 bytes before chunk_
    std::uint64_t nonBlank_ = 0;   // which of those 64 bytes are no blank
    std::uint64_t lines_ = 0;
    Status status_;
};

}  // namespace tidex

#pragma once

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
// Drawings run to hundreds of megabytes, so the file is read in large page-aligned blocks and
// line ends are found sixteen bytes at a time. A returned line points into the block and is
// valid until the next call; at least kReadAhead bytes after its start can be read.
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
        const char* end = findLineEnd(pos_);
        if (end + 1 >= dataEnd_) return nextSlow(line);
        take(line, end, end + 1 + (end[0] == '\r' && end[1] == '\n'));
        return true;
    }

    // How many lines have been read, which is the number of the line read last.
    std::uint64_t lineNumber() const { return lines_; }
    // Fails only when the system could not read the file.
    const Status& status() const { return status_; }
    const std::string& path() const { return path_; }

private:
    static constexpr std::size_t kBlock = 1u << 20;
    static constexpr std::size_t kPad = 64;

    static bool blank(char c) { return c == ' ' || c == '\t'; }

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
    std::uint64_t lines_ = 0;
    Status status_;
};

} // namespace tidex

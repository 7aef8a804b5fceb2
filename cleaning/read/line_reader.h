// SPDX-License-Identifier: MIT
#pragma once

// The room read/: bytes in, lines and group-code pairs out, for text and binary drawings alike.
// It knows no pass; this reader is where every pass starts, and the only place that knows
// processors is its scanning kernel (line_scan.h).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

#include "cleaning/clean_hooks.h"
#include "cleaning/read/binary_dxf.h"
#include "cleaning/read/bits.h"
#include "cleaning/read/line_scan.h"
#include "cleaning/status.h"

namespace tidex {

// Where a stream's bytes come from once a reading in blocks has taken the stream over: it reads
// the stream ahead, and the reader is given the bytes it wants from there instead of reading the
// stream itself, so that every byte is read from the stream once.
class ByteSource {
  public:
    // As ::read(): up to `bytes` of the next bytes copied to `to`, 0 at the stream's end, -1 with
    // errno set where it cannot be read on.
    virtual ssize_t read(char* to, std::size_t bytes) = 0;
    // The bytes from the next one up to `offset` are not wanted.
    virtual void skipTo(std::uint64_t offset) = 0;

  protected:
    ~ByteSource() = default;
};

// Reads a drawing line by line: every line is one value, with the blanks (spaces and tabs)
// around it dropped, so right-aligned group codes come back bare and commas or quotes inside a
// text value stay data. CR LF, LF and a lone CR each end a line; the last line needs none.
//
// Drawings run to hundreds of megabytes and tens of millions of lines, so the file is read in
// large page-aligned blocks and the line ends of 64 bytes at a time are found at once, as a bit
// mask (line_scan.h). A returned line points into the block and is valid until the next call; at
// least kReadAhead bytes after its start can be read.
//
// A binary drawing is read as the same lines: its groups are decoded into the lines of its text
// form (binary_dxf.h) where the file's bytes would go, and those are scanned as any block is. So
// the passes never learn the format; line numbers are those of the text form.
class LineReader {
  public:
    static constexpr std::size_t kReadAhead = 16;
    // A line longer than this is no line of a drawing: the file is something else.
    static constexpr std::size_t kMaxLine = kMaxLineLength;
    // Readable bytes after the data of a block, which a look 64 bytes at a time may read into.
    static constexpr std::size_t kPadding = 128;

    LineReader() = default;
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader();

    // Opens the file and reads its first block. Folders and unreadable files are refused here,
    // before anything else happens. The hooks, when given, must outlive the reading: they see
    // every block read and may stop the reading. With regularOnly the file is opened without
    // waiting, and a pipe, socket or device is refused: a pipe that nobody writes to would hold
    // the opening (and the reading) for good.
    Status open(const std::string& path, const CleanHooks* hooks = nullptr, bool regularOnly = false);
    // As open(path), on a file already open (standard input, say), which the reader leaves open;
    // name stands for it in messages.
    Status open(int fd, const std::string& name, const CleanHooks* hooks = nullptr);
    void close();

    // Fails when the regular file opened by path is no longer the one that was opened, or has
    // been written to since: its size, modification or change time, device or inode differ, or
    // the path now names another file. What was read may then mix two drawings. Always ok for
    // a pipe and for a file opened by descriptor. Call it once the reading is done, before close().
    Status unchanged() const;
    // Whether rewind() can read the file again: a regular file this reader opened by its path.
    // Standard input and pipes are read once.
    bool canRewind() const { return fd_ >= 0 && ownsFd_ && regular_; }
    // A reading that takes blocks of the file by offset (in parallel, say) and hands the rest
    // back: the file's descriptor, whether its lines are its own bytes (a regular text file, read
    // by offset), where the next line starts in it, and seek() to read on from an offset whose
    // next line is line lines + 1.
    int descriptor() const { return fd_; }
    bool readsByOffset() const { return fd_ >= 0 && regular_ && !binary_; }
    std::uint64_t offset() const { return bytesRead_ - static_cast<std::uint64_t>(dataEnd_ - pos_); }
    Status seek(std::uint64_t offset, std::uint64_t lines);
    // A reading that takes the rest of a pipe or standard input in blocks, in order: whether the
    // reader's lines are the stream's own bytes (text, read so far without a failure), the bytes
    // read and not yet given as lines (from offset() on; valid until the reader is used again),
    // and whether the stream has ended after them.
    bool readsInOrder() const { return fd_ >= 0 && !regular_ && !binary_ && status_.ok(); }
    std::string_view unread() const { return {pos_, static_cast<std::size_t>(dataEnd_ - pos_)}; }
    bool endMet() const { return eof_; }
    // The bytes read from `offset` (a byte of a line the reader gave last, or after it) to the
    // end of those read (valid until the reader is used again).
    std::string_view bufferedFrom(std::uint64_t offset) const {
        return {dataEnd_ - (bytesRead_ - offset), static_cast<std::size_t>(bytesRead_ - offset)};
    }
    // From here on the stream's bytes come from `source`, which takes over after those read so
    // far, instead of from the stream itself; seek() forward skips bytes there. nullptr ends the
    // reading: nothing more is read.
    void readFrom(ByteSource* source) {
        if (source == nullptr && source_ != nullptr) eof_ = true;
        source_ = source;
    }
    // The file's offset of a byte of a line the reader gave last (it points into the block).
    std::uint64_t offsetOf(const char* p) const {
        return bytesRead_ - static_cast<std::uint64_t>(dataEnd_ - p);
    }
    // Skips forward to a line's start at `offset`, at or after offset(), whose line before is
    // line `lines`: within the block where it holds the offset, else by seek().
    Status skipTo(std::uint64_t offset, std::uint64_t lines);
    // Reads the lines of memory [begin, end), the whole input as far as this reader knows, the
    // first of them numbered lines + 1; the kPadding bytes after end must be writable and are
    // overwritten. Such a reader reads no file and names path in its messages.
    void openMemory(char* begin, char* end, std::uint64_t lines, const std::string& path);

    // From here on the rest of the file is read twice, this time and once more after rewind():
    // the progress the hooks see then shows both readings as one rise to the file's size, each
    // byte after this point as half a byte.
    void readTwice();
    // Reads the same open file again from its start (the same descriptor, so the file is the one
    // read before): line numbers count from 1 again.
    Status rewind();

    // True once no data remains; may read the next block to find out.
    bool atEnd();

    // The next line. False when no data remains, or when reading failed (see status()).
    bool next(std::string_view& line) {
        if (!line_scan::step(pos_, chunk_, ends_, dataEnd_, line)) return nextSlow(line);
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
        const char* dataEnd;
        std::uint64_t lines;  // the number of the line read last
    };
    Cursor cursor() const { return {pos_, chunk_, ends_, dataEnd_, lines_}; }
    void resume(const Cursor& c) {
        pos_ = c.pos;
        chunk_ = c.chunk;
        ends_ = c.ends;
        lines_ = c.lines;
    }
    // As next(line). When it returns false the reader has been resumed already.
    bool next(Cursor& c, std::string_view& line) {
        if (line_scan::step(c.pos, c.chunk, c.ends, c.dataEnd, line)) {
            ++c.lines;
            return true;
        }
        resume(c);
        // Through a line of its own: were the caller's handed to the out-of-line slow path, it
        // would live in memory, written and read back on every line of the caller's loop.
        std::string_view slow;
        bool got = nextSlow(slow);
        line = slow;
        c = cursor();
        return got;
    }

    // What is left of a chunk of 64 bytes whose whole lines are read from its masks (see
    // line_scan::chunkLines()), for a reader that takes millions of lines in a row. Empty at
    // first; oneByOne counts lines still to take one at a time, where a chunk's masks could not
    // tell them.
    struct Chunk {
        const char* base = nullptr;
        std::uint64_t textEnds = 0;
        std::uint64_t starts = 0;
        unsigned crlf = 0;
        std::uint64_t oneByOne = 0;
        int careful = 0;  // chunks in a row that the masks could not tell
    };
    // As next(c, line), the lines of whole chunks taken from their masks; the cursor stays one
    // that resume() and next(c, line) take. kWide: only in code built for TIDEX_WIDE_TARGET.
    template <bool kWide = false>
    [[gnu::always_inline]] bool next(Cursor& c, Chunk& k, std::string_view& line) {
        if (k.textEnds == 0 && !nextChunk<kWide>(c, k)) {
            if (k.oneByOne > 0) --k.oneByOne;
            return next(c, line);
        }
        const std::size_t start = bits::lowest(k.starts);
        const std::size_t end = bits::lowest(k.textEnds);
        line = std::string_view(k.base + start, end - start);
        c.pos = c.chunk = k.base + end + k.crlf + 1;
        k.starts = bits::clearLowest(k.starts);
        k.textEnds = bits::clearLowest(k.textEnds);
        ++c.lines;
        return true;
    }

    // How many lines have been read, which is the number of the line read last.
    std::uint64_t lineNumber() const { return lines_; }
    // Fails only when the file could not be read, a line is too long, a binary drawing cannot be
    // decoded (cut short, or a group code no drawing has), or the hooks asked to stop.
    const Status& status() const { return status_; }
    const std::string& path() const { return path_; }
    // The hooks the reader was opened with, or nullptr.
    const CleanHooks* hooks() const { return hooks_; }
    // Bytes of the file read so far, and its size (0 when not known); for a binary drawing these
    // are its own bytes, not those of the lines it gives.
    std::uint64_t bytesRead() const { return bytesRead_; }
    std::uint64_t size() const { return size_; }

  private:
    static constexpr std::size_t kBlock = 1u << 20;
    // The block is followed by this many LF bytes: a 64-byte mask and the byte after it, and a
    // 16-byte load at any line start, stay inside the buffer.
    static constexpr std::size_t kPad = kPadding;
    static_assert(kPad >= 64 + 1 + kReadAhead);

    Status start(int fd, bool owned, const std::string& path, const CleanHooks* hooks);
    // Reads the first block from the file's current position and tells a binary drawing.
    Status readFirstBlock();
    // The bytes read as the hooks are told them (see readTwice()).
    std::uint64_t shownBytes() const;
    // Reads the masks of the chunk at c.pos, a line's start, into k; false where the line is to
    // be taken one at a time (the block's end is near, a line is longer than the chunk, or the
    // masks cannot tell the lines).
    template <bool kWide>
    [[gnu::always_inline]] static bool nextChunk(Cursor& c, Chunk& k) {
        if (k.oneByOne > 0 || c.dataEnd - c.pos < 66) return false;
        const line_scan::ChunkLines m = line_scan::chunkLinesFor<kWide>(c.pos);
        if (m.ends == 0) return false;
        if (m.careful != 0) {
            // Where chunk after chunk needs the careful way, ever more lines go that way before
            // the next look.
            k.oneByOne = bits::count(m.ends) << (k.careful < 8 ? k.careful : 8);
            ++k.careful;
            return false;
        }
        k.careful = 0;
        // The line by line scan's own state, which the lines taken here leave behind.
        c.ends = 0;
        k.base = c.pos;
        k.textEnds = m.ends >> m.crlf;
        k.starts = m.starts;
        k.crlf = m.crlf;
        return true;
    }
    void take(std::string_view& line, const char* end, const char* next);
    // Forgets the line-end mask: the next line is looked for from pos_ afresh.
    void resetEnds() {
        chunk_ = pos_;
        ends_ = 0;
    }

    bool nextSlow(std::string_view& line);
    // Keeps the unread rest and reads one more block after it.
    bool refill();
    bool makeRoom(std::size_t rest);
    // A binary drawing's refill: decodes lines into area, reading the file as the decoder needs.
    bool decodeInto(char* area);
    void counted(std::size_t bytes);
    // A decoding failure waits until the lines before it are read; then it is the status.
    void endReached();
    void fail(Status::Kind kind, std::string message);
    // Looked at before every block is read: true, with the reader failed, once the hooks ask to
    // stop.
    bool stopIfCancelled();
    void report();
    void setPadding();

    // The file as it was opened, for unchanged(); not watched when opened by descriptor or not
    // a regular file.
    struct Identity {
        bool watched = false;
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modified[2] = {}, changed[2] = {};  // seconds, nanoseconds
    };
    static Identity identityOf(const struct ::stat& st);
    static bool sameFile(const Identity& a, const Identity& b);

    std::string path_;
    Identity opened_;
    int fd_ = -1;
    bool ownsFd_ = true;
    bool eof_ = true;
    char* buffer_ = nullptr;    // [ prefix | read area, kBlock or more | kPad ]
    std::size_t capacity_ = 0;  // bytes of buffer_ before the padding
    std::size_t prefix_ = 0;    // room before the read area for a line cut by the block's end
    const char* pos_ = nullptr;
    const char* dataEnd_ = nullptr;
    const char* chunk_ = nullptr;  // where the next 64 bytes to look at start
    std::uint64_t ends_ = 0;       // the line ends not yet used in the 64 bytes before chunk_
    std::uint64_t lines_ = 0;
    std::uint64_t bytesRead_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t reported_ = 0;
    const CleanHooks* hooks_ = nullptr;
    ByteSource* source_ = nullptr;  // see readFrom()
    bool regular_ = false;
    bool twice_ = false;           // readTwice() was called
    bool second_ = false;          // rewind() was called
    std::uint64_t twiceFrom_ = 0;  // where in the file readTwice() was called
    std::uint64_t shown_ = 0;      // the last bytes read the hooks were told
    Status status_;
    bool binary_ = false;
    BinaryDxfDecoder decoder_;
    Status::Kind deferredKind_ = Status::Kind::Ok;
    std::string deferred_;
};

}  // namespace tidex

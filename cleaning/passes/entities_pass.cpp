// SPDX-License-Identifier: MIT
#include "cleaning/passes/entities_pass.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "cleaning/passes/pass_failure.h"
#include "cleaning/read/bits.h"
#include "cleaning/read/group_reader.h"
#include "cleaning/read/text_compare.h"

namespace tidex {
namespace {

enum class EntitiesWord { Other, Face, Endsec, Polyline, Mesh, Insert };

// The lengths of the section's keywords: MESH; 3DFACE, ENDSEC and INSERT; POLYLINE. A bit per
// length, so that one shift tells a line that may be one. Lines of four and eight bytes are
// many, and the two words rare, so those lengths are looked at only in a chunk that holds their
// letter h or y.
constexpr std::uint64_t kSixLetterWords = 1u << 6;
constexpr std::uint64_t kWordLengths = (1u << 4) | kSixLetterWords | (1u << 8);

// Which keyword of the ENTITIES section a line is, ignoring case. Many coordinates such as 12.345
// have a keyword's length, so a line's first eight bytes (a line from the reader has at least
// sixteen readable) are tested against all of them in one go and a single, nearly never taken
// branch leads to the real comparison.
inline EntitiesWord entitiesWord(std::string_view s) {
    const std::size_t n = s.size();
    if (n > 8 || ((kWordLengths >> n) & 1) == 0) return EntitiesWord::Other;
    auto load8 = [](const char* p) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    };
    const std::uint64_t word = (load8(s.data()) | 0x2020202020202020ull) & (~0ull >> (64 - 8 * n));
    // The keywords are written in lower case, and every byte of them has the 0x20 bit already.
    // For a letter that bit is all that case changes, so the masked test is the whole test but
    // for the digit of 3DFACE, which only the byte 0x13 could stand in for.
    if (word == load8("3dface\0\0")) return s[0] == '3' ? EntitiesWord::Face : EntitiesWord::Other;
    if (word == load8("endsec\0\0")) return EntitiesWord::Endsec;
    if (word == load8("insert\0\0")) return EntitiesWord::Insert;
    if (word == load8("polyline")) return EntitiesWord::Polyline;
    if (word == load8("mesh\0\0\0\0")) return EntitiesWord::Mesh;
    return EntitiesWord::Other;
}

// A keyword counts only where it stands as the value of a group code 0: a layer or a text may
// be called 3DFACE or ENDSEC. Whether the line that ends just before lineStart is that group
// code, for lines taken from a chunk's masks (so they end in LF or CR LF, and the line is
// shorter than a chunk) from floor, a line's start, on.
inline bool zeroCodeBefore(const char* lineStart, const char* floor) {
    const char* end = lineStart - 1;  // its LF
    if (end > floor && end[-1] == '\r') --end;
    // Nearly always a 0 with blanks before it.
    if (end > floor && end[-1] == '0') {
        const char* b = end - 1;
        while (b > floor && isBlank(b[-1])) --b;
        if (b == floor || b[-1] == '\n') return true;
    }
    const char* begin = end;
    while (begin > floor && begin[-1] != '\n') --begin;
    return GroupReader::isCode(trimBlanks({begin, static_cast<std::size_t>(end - begin)}), 0);
}

// The three fields that open a section, 0, SECTION and 2, read one at a time: how many of them
// the fields read last have matched, so that the field after all three is known as a section's
// name.
inline int sectionOpening(int matched, std::string_view s) {
    if (GroupReader::isCode(s, 0)) return 1;
    if (matched == 1 && equalIgnoringCase(s, "section")) return 2;
    if (matched == 2 && GroupReader::isCode(s, 2)) return 3;
    return 0;
}
constexpr int kSectionName = 3;

class EntitiesPass {
  public:
    EntitiesPass(const CleanOptions& options, LineReader& reader, StreamWriter& out, const EntitiesState& from)
        : options_(options), reader_(reader), out_(out), state_(from) {}

    // Reads to the reader's end. final: that is the input's end, which must come outside every
    // section; otherwise the state there is where a reading of the lines after them starts.
    void run(bool final) {
        final_ = final;
        if (state_.where == EntitiesState::Where::Header) {
            if (!skipHeader()) return;
            leftSection();
        } else if (state_.where == EntitiesState::Where::Entities) {
            if (!copyEntities()) return;
            leftSection();
        }
        std::string_view s;
        while (!reader_.atEnd()) {
            if (!reader_.next(s)) break;
            const bool name = state_.opening == kSectionName;
            state_.opening = static_cast<std::uint8_t>(sectionOpening(state_.opening, s));
            if (!name) continue;
            if (options_.stripHeader && equalIgnoringCase(s, "header")) {
                enterSection(EntitiesState::Where::Header);
                if (!skipHeader()) return;
                leftSection();
            } else if (equalIgnoringCase(s, "entities")) {
                // The first section's opening lines are the leading ones; a later section's are
                // written before its name, so that the output stays in pairs.
                if (state_.laterSection) {
                    out_.append("0");
                    out_.append("SECTION");
                    out_.append("2");
                }
                state_.laterSection = true;
                out_.appendPadded(s);
                enterSection(EntitiesState::Where::Entities);
                if (!copyEntities()) return;
                leftSection();
            }
        }
        checkRead();
    }

    std::uint64_t faces() const { return faces_; }
    const CleanResult::Notes& notes() const { return notes_; }
    const EntitiesState& state() const { return state_; }

  private:
    [[noreturn]] void fail(Status::Kind kind, std::uint64_t line, std::string message) {
        failPass(Status::error(kind, reader_.path(), line, std::move(message)));
    }

    // The section whose name is the line read last.
    void enterSection(EntitiesState::Where where) {
        state_.where = where;
        state_.opening = 0;
        state_.zero = false;
        state_.pending = 0;
        state_.sectionLine = reader_.lineNumber();
    }
    void leftSection() {
        state_.where = EntitiesState::Where::Outside;
        state_.opening = 0;
        state_.zero = false;
        state_.pending = 0;
    }

    // Line reads and the writer's appends both move blocks of this size; the reader guarantees them.
    static_assert(LineReader::kReadAhead >= StreamWriter::kReadAhead);

    void checkRead() {
        if (!reader_.status().ok()) failPass(reader_.status());
    }

    // Up to the ENDSEC that is the value of a group code 0: a header variable may be ENDSEC.
    // False at the end of a reader that is not the input's.
    bool skipHeader() {
        std::string_view s;
        bool zero = state_.zero;  // whether the line read last is the group code 0
        for (;;) {
            if (!reader_.next(s)) {
                checkRead();
                if (!final_) {
                    state_.zero = zero;
                    return false;
                }
                fail(Status::Kind::UnexpectedEnd, reader_.lineNumber(),
                     endedInSectionMessage("HEADER", state_.sectionLine));
            }
            if (zero && equalIgnoringCase(s, "endsec")) return true;
            zero = GroupReader::isCode(s, 0);
        }
    }

    // Most of a drawing's lines pass through here, so the reader's position and the writer's end
    // stay in local objects (registers), and each line is tested for both keywords at once.
    // True at the section's ENDSEC, false at the end of a reader that is not the input's.
    bool copyEntities() {
        // A local reference: through reader_ the reader's address would be read back from this
        // pass on every line, as every copied byte could have changed it.
        LineReader& reader = reader_;
        LineReader::Cursor at = reader.cursor();
        StreamWriter::Appender out(out_);
        std::string_view s;
        // Lines still to read after the last 3DFACE; the last of them is kept. Few values live
        // across this loop, so that all of them fit in registers.
        int pending = state_.pending;
        std::uint64_t oneByOne = 0;  // lines to take one at a time before copying by chunks again
        bool zero = state_.zero;     // whether the line read last is the group code 0
        for (;;) {
            if (oneByOne == 0) {
                // Through copies: the loop's own state never has its address taken, so that it
                // stays in registers for the lines taken one at a time.
                LineReader::Cursor chunkAt = at;
                StreamWriter::Appender chunkOut = out;
                int chunkPending = pending;
                bool chunkZero = zero;
                oneByOne = copyByChunks(chunkAt, chunkOut, chunkPending, chunkZero);
                at = chunkAt;
                out = chunkOut;
                pending = chunkPending;
                zero = chunkZero;
            }
            --oneByOne;
            if (!reader.next(at, s)) {
                out.commit();
                if (!final_) {
                    checkRead();
                    state_.pending = pending;
                    state_.zero = zero;
                    return false;
                }
                if (pending > 1) endedWhileDropping();
                endedInEntities();
            }
            const bool afterZero = zero;
            zero = GroupReader::isCode(s, 0);
            EntitiesWord word;
            if (pending > 0) {
                if (--pending > 0) continue;
                // The line after the dropped ones is kept without being taken for a 3DFACE.
                word = afterZero && entitiesWord(s) == EntitiesWord::Endsec ? EntitiesWord::Endsec
                                                                             : EntitiesWord::Other;
            } else {
                word = afterZero ? entitiesWord(s) : EntitiesWord::Other;
                if (word >= EntitiesWord::Polyline) {
                    countOther(word);
                } else if (word == EntitiesWord::Face) {
                    ++faces_;
                    out.appendPadded(s);
                    out.commit();  // a "# lines" text that is no number stops the pass here
                    int n = linesToRemove(at.lines);
                    // The n lines after the keyword are dropped and the one after them is kept;
                    // for n below 0 none is read and the keyword itself goes on as the current line.
                    if (n >= 0) {
                        pending = n + 1;
                        continue;
                    }
                }
            }
            if (word == EntitiesWord::Endsec) {
                // An empty 3DFACE closes the section: the model builder needs one more face there.
                if (options_.addExtraFace) {
                    out.append("3DFACE");
                    out.append("0");
                }
                out.appendPadded(s);
                out.commit();
                reader.resume(at);
                return true;
            }
            out.appendPadded(s);
        }
    }

    // Copies the section's lines a chunk of 64 bytes at a time, where the chunk's masks tell each
    // line's text: the lines of nearly every drawing, at a fraction of the work one by one. Stops
    // at a line it leaves to the caller (ENDSEC, a first 3DFACE whose "# lines" text is still to be
    // read, lines the masks cannot tell, the block's end) and says how many lines to take one at
    // a time then; `at` is left at that line's start, `pending` as that line needs it.
    // zero says whether the line before `at` is the group code 0, and is left saying it of the
    // line before where the copy stops.
    [[gnu::noinline]] std::uint64_t copyByChunks(LineReader::Cursor& at, StreamWriter::Appender& out, int& pending,
                                                 bool& zero) {
        const char* const from = at.pos;
        std::uint64_t oneByOne;
#if defined(TIDEX_WIDE_SCAN)
        if (line_scan::wideScanSupported())
            oneByOne = copyWide(at, out, pending, zero);
        else
#endif
            oneByOne = copyChunks<false>(at, out, pending, zero);
        if (at.pos != from) zero = zeroCodeBefore(at.pos, from);
        return oneByOne;
    }

#if defined(TIDEX_WIDE_SCAN)
    [[gnu::target(TIDEX_WIDE_TARGET)]] std::uint64_t copyWide(LineReader::Cursor& at, StreamWriter::Appender& out,
                                                             int& pending, bool zero) {
        return copyChunks<true>(at, out, pending, zero);
    }
#endif

    // kWide: built only into copyWide(). zero: whether the line before `at` is the group code 0.
    template <bool kWide>
    [[gnu::always_inline]] std::uint64_t copyChunks(LineReader::Cursor& at, StreamWriter::Appender& appender,
                                                    int& pending, bool zero) {
        // A chunk whose 64 bytes and the one after are all read; the texts copied from it may
        // read 64 bytes on, into the block's padding.
        constexpr std::ptrdiff_t kWholeChunk = 66;
        static_assert(LineReader::kPadding >= 128);
        // The most a chunk's lines can add: 64 bytes of text and a CR LF per line, and the copy's
        // run past the last one.
        constexpr std::size_t kChunkOutput = 64 + 2 * 64 + 64;
        // Local copies, which the compiler can keep in registers: through the references every
        // copied byte could have changed them.
        StreamWriter::Appender out = appender;
        const char* const dataEnd = at.dataEnd;
        const char* p = at.pos;
        std::uint64_t lines = at.lines;
        int left = pending;
        std::uint64_t oneByOne = 1;
        const int drop = !options_.removeLines ? 0 : lines_ && *lines_ >= 0 ? *lines_ : -1;
        const char* const from = p;
        // The chunks are loaded here as the reader loads them for Super Clean (LineReader::next
        // with a Chunk), with only the state this loop needs: through a LineReader::Chunk the loop
        // kept more values live than the registers hold, and took 9 % more instructions.
        while (dataEnd - p >= kWholeChunk && out.hasRoom(kChunkOutput)) {
            const line_scan::ChunkLines c = line_scan::chunkLinesFor<kWide>(p);
            if (c.ends == 0) break;  // a line longer than the chunk
            const std::uint64_t words =
                line_scan::mayHoldHyFor<kWide>(p) ? kWordLengths : kSixLetterWords;
            if (c.careful != 0) {
                // Where chunk after chunk needs the careful way (a drawing with blanks after every
                // value, say), ever more lines go that way before the next look.
                oneByOne = bits::count(c.ends) << std::min(carefulChunks_, 8);
                ++carefulChunks_;
                break;
            }
            carefulChunks_ = 0;
            if (!copyChunkLines(c, p, lines, left, drop, out, from, zero, words)) break;
        }
        at = {p, p, 0, dataEnd, lines};
        pending = left;
        appender = out;
        return oneByOne;
    }

    // The lines of one chunk. False when it stops at a line it leaves to the caller, with p at
    // that line's start; lines counts the lines read. from: where the copy started; zero:
    // whether the line before it is the group code 0.
    [[gnu::always_inline]] bool copyChunkLines(const line_scan::ChunkLines& c, const char*& p,
                                               std::uint64_t& lines, int& left, int drop,
                                               StreamWriter::Appender& out, const char* from, bool zero,
                                               std::uint64_t words) {
        // Each line's text ends at its line end, or at the CR before it.
        std::uint64_t textEnds = c.ends >> c.crlf;
        std::uint64_t starts = c.starts;
        // The lengths of line to look at: a keyword's, and after a 3DFACE every line's; one test
        // of a bit per line.
        std::uint64_t look = left > 0 ? ~0ull : words;
        do {
            const std::size_t start = bits::lowest(starts);
            const char* text = p + start;
            const std::size_t n = bits::lowest(textEnds) - start;
            // The keywords have four, six or eight bytes; after a 3DFACE each line is looked at too.
            if ((look >> n) & 1) [[unlikely]] {
                if (left > 1) {
                    // One of the lines dropped after a 3DFACE; the look stays on every line.
                    --left;
                    goto next;
                }
                const EntitiesWord word = entitiesWord({text, n});
                if (word != EntitiesWord::Other) {
                    // The lines of the chunk before this one.
                    const std::uint64_t taken = c.ends & ~(textEnds << c.crlf);
                    // Only the value of a group code 0 is a keyword. The line before is this
                    // chunk's, whose text the masks give, or the chunk before's.
                    bool afterZero;
                    if (taken != 0) {
                        const std::size_t before = bits::highest(c.starts ^ starts);
                        afterZero = GroupReader::isCode(
                            {p + before, bits::pastHighest(taken) - 1 - c.crlf - before}, 0);
                    } else {
                        afterZero = p == from ? zero : zeroCodeBefore(p, from);
                    }
                    if (afterZero) {
                        // The line after the dropped ones is kept as text, and closes the section
                        // if it is ENDSEC; so does an ENDSEC, and a first 3DFACE whose "# lines"
                        // text is still to be read (or is below 0), which are left to the caller.
                        if (word == EntitiesWord::Endsec || (left == 0 && word == EntitiesWord::Face && drop < 0)) {
                            lines += bits::count(taken);
                            p = taken != 0 ? p + bits::pastHighest(taken) : p;
                            return false;
                        }
                        if (left == 0) {
                            if (word == EntitiesWord::Face) {
                                ++faces_;
                                state_.faceLine = lines + bits::count(taken) + 1;
                                left = drop + 2;  // one less below, for the keyword itself
                            } else {
                                countOther(word);
                            }
                        }
                    }
                }
                if (left > 0) --left;
                look = left > 0 ? ~0ull : words;
            }
            out.appendShort(text, n);
        next:
            textEnds = bits::clearLowest(textEnds);
            starts = bits::clearLowest(starts);
        } while (textEnds != 0);
        lines += bits::count(c.ends);
        p += bits::pastHighest(c.ends);
        return true;
    }

    // POLYLINE, MESH and INSERT, whose faces only Super Clean writes, for the hint after the count.
    void countOther(EntitiesWord word) {
        notes_.polylines += word == EntitiesWord::Polyline;
        notes_.meshes += word == EntitiesWord::Mesh;
        notes_.inserts += word == EntitiesWord::Insert;
    }

    [[noreturn]] void endedInEntities() {
        checkRead();
        fail(Status::Kind::UnexpectedEnd, reader_.lineNumber(),
             endedInSectionMessage("ENTITIES", state_.sectionLine));
    }

    // Only a converted "# lines" value drops lines: the number being dropped, converted here
    // when the 3DFACE was met by a reading of the lines before these.
    [[noreturn]] void endedWhileDropping() {
        const int n = lines_ ? *lines_ : parseLinesToRemove(options_.linesToRemove).value_or(0);
        checkRead();
        fail(Status::Kind::UnexpectedEnd, reader_.lineNumber(),
             "input ended while dropping the " + std::to_string(n) + " lines after the 3DFACE at line " +
                 std::to_string(state_.faceLine));
    }

    // "Remove lines" off copies the section whole, as if no line were to be dropped; the text is
    // then never read. Otherwise it is converted at the first 3DFACE, after that face counted.
    int linesToRemove(std::uint64_t faceLine) {
        state_.faceLine = faceLine;
        if (!options_.removeLines) return 0;
        if (!lines_) {
            lines_ = parseLinesToRemove(options_.linesToRemove);
            if (!lines_)
                fail(Status::Kind::BadLinesValue, faceLine,
                     "\"# lines\" value " + quotedValue(options_.linesToRemove) +
                         " is not a whole number from -32768 to 32767 (3DFACE at line " +
                         std::to_string(faceLine) + ")");
        }
        return *lines_;
    }

    const CleanOptions& options_;
    LineReader& reader_;
    StreamWriter& out_;  // where the kept lines go
    std::uint64_t faces_ = 0;
    std::optional<int> lines_;
    int carefulChunks_ = 0;  // chunks in a row that the masks could not tell
    EntitiesState state_;
    bool final_ = true;
    CleanResult::Notes notes_;
};

}  // namespace

EntitiesState entitiesStateAfter(const LeadingLines& leading) {
    EntitiesState state;
    state.opening =
        static_cast<std::uint8_t>(sectionOpening(sectionOpening(sectionOpening(0, "0"), leading.second), leading.third));
    return state;
}

EntitiesState guessEntitiesState(const CleanOptions& options, EntitiesState::Where where, bool laterSection,
                                 const std::string_view* before, std::size_t count) {
    EntitiesState state;
    state.where = where;
    state.laterSection = laterSection;
    if (where == EntitiesState::Where::Outside) {
        // Only the last three lines tell how much of a section's opening they are.
        int opening = 0;
        for (std::size_t i = count > 3 ? count - 3 : 0; i < count; ++i) opening = sectionOpening(opening, before[i]);
        state.opening = static_cast<std::uint8_t>(opening);
        return state;
    }
    state.zero = count > 0 && GroupReader::isCode(before[count - 1], 0);
    if (where != EntitiesState::Where::Entities) return state;
    std::optional<int> parsed;
    if (options.removeLines) parsed = parseLinesToRemove(options.linesToRemove);
    const int drop = !options.removeLines ? 0 : parsed ? *parsed : -1;
    if (drop < 0) return state;
    // The lines read as the section's copy reads them, from the oldest with none to drop: a
    // 3DFACE among lines being dropped is no face, so the nearest one need not be the last face.
    int pending = 0;
    bool zero = false;
    for (std::size_t i = 0; i < count; ++i) {
        const bool afterZero = zero;
        zero = GroupReader::isCode(before[i], 0);
        if (pending > 0)
            --pending;
        else if (afterZero && entitiesWord(before[i]) == EntitiesWord::Face)
            pending = drop + 1;
    }
    state.pending = pending;
    return state;
}

EntitiesRun cleanEntitiesLines(const CleanOptions& options, const EntitiesState& from, bool final, LineReader& reader,
                               StreamWriter& out) {
    EntitiesPass pass(options, reader, out, from);
    pass.run(final);
    return {pass.state(), pass.faces(), pass.notes()};
}

std::uint64_t copyEntitiesSections(const CleanOptions& options, const LeadingLines& leading, LineReader& reader,
                                   StreamWriter& out, CleanResult::Notes& notes) {
    const EntitiesRun run = cleanEntitiesLines(options, entitiesStateAfter(leading), true, reader, out);
    out.append("0");
    out.append("EOF");
    notes = run.notes;
    return run.faces;
}

}  // namespace tidex

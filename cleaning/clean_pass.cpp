#include "cleaning/clean_pass.h"

#include <cstdint>
#include <cstring>
#include <sys/stat.h>

#include "cleaning/line_reader.h"
#include "cleaning/safe_output.h"
#include "cleaning/text_compare.h"

namespace tidex {
namespace {

// Thrown inside the pass and turned into its Status at the end, so each failure point is one line.
struct PassFailure {
    Status status;
};

// Most lines of an ENTITIES section are six bytes or fewer, and coordinates such as 12.345 have
// the keywords' length: a four-plus-two byte test rules nearly all of them out before the real one.
inline bool isKeyword6(std::string_view s, std::string_view lower) {
    if (s.size() != 6) return false;
    std::uint32_t a, wantA;
    std::uint16_t b, wantB;
    std::memcpy(&a, s.data(), 4);
    std::memcpy(&b, s.data() + 4, 2);
    std::memcpy(&wantA, lower.data(), 4);
    std::memcpy(&wantB, lower.data() + 4, 2);
    if ((a | 0x20202020u) != wantA || static_cast<std::uint16_t>(b | 0x2020u) != wantB) return false;
    return equalIgnoringCase(s, lower);
}

class Pass {
public:
    Pass(const CleanOptions& options, LineReader& reader, DataList& list)
        : options_(options), reader_(reader), list_(list) {}

    std::uint64_t run() {
        copyLeadingLines();
        std::string_view s;
        while (!reader_.atEnd()) {
            if (!reader_.next(s)) break;
            if (options_.stripHeader && equalIgnoringCase(s, "header")) skipHeader(s);
            if (equalIgnoringCase(s, "entities")) {
                list_.appendPadded(s);
                copyEntities();
            }
        }
        checkRead();
        list_.append("0");
        list_.append("EOF");
        return faces_;
    }

private:
    [[noreturn]] void fail(Status::Kind kind, std::uint64_t line, std::string message) {
        throw PassFailure{Status::error(kind, reader_.path(), line, std::move(message))};
    }

    void checkRead() {
        if (!reader_.status().ok()) throw PassFailure{reader_.status()};
    }

    // Reads the next line where the drawing must go on; `where` says what the reader was in.
    std::string_view mustRead(const char* where) {
        std::string_view s;
        if (!reader_.next(s)) {
            checkRead();
            fail(Status::Kind::UnexpectedEnd, reader_.lineNumber(), std::string("input ended ") + where);
        }
        return s;
    }

    void copyLeadingLines() {
        const char* where = "before the three leading lines (0, SECTION, 2) were read";
        std::string_view s = mustRead(where);
        // Comment groups (999 and the comment after it) may open a file; they are not a section.
        while (s == "999") {
            mustRead("inside a 999 comment group, before its comment");
            s = mustRead(where);
        }
        list_.appendPadded(s);
        list_.appendPadded(mustRead(where));
        list_.appendPadded(mustRead(where));
    }

    void skipHeader(std::string_view& s) {
        sectionStart_ = reader_.lineNumber();
        do {
            if (!reader_.next(s)) {
                checkRead();
                fail(Status::Kind::UnexpectedEnd, reader_.lineNumber(), "input ended " + sectionEnd("HEADER"));
            }
        } while (!equalIgnoringCase(s, "endsec"));
    }

    std::string sectionEnd(const char* section) const {
        return std::string("inside the ") + section + " section that starts at line " + std::to_string(sectionStart_) +
               ", before its ENDSEC";
    }

    void copyEntities() {
        sectionStart_ = reader_.lineNumber();
        std::string_view s;
        for (;;) {
            if (!reader_.next(s)) endedInEntities();
            if (isKeyword6(s, "3dface")) {
                ++faces_;
                list_.appendPadded(s);
                int n = linesToRemove();
                // The n lines after the keyword are dropped and the one after them is kept.
                for (int i = 0; i < n; ++i) s = mustReadSkip(n);
                if (n >= 0 && !reader_.next(s)) endedInEntities();
            }
            if (isKeyword6(s, "endsec")) {
                // An empty 3DFACE closes the section: the model builder needs one more face there.
                if (options_.addExtraFace) {
                    list_.append("3DFACE");
                    list_.append("0");
                }
                list_.appendPadded(s);
                return;
            }
            list_.appendPadded(s);
        }
    }

    [[noreturn]] void endedInEntities() {
        checkRead();
        fail(Status::Kind::UnexpectedEnd, reader_.lineNumber(), "input ended " + sectionEnd("ENTITIES"));
    }

    std::string_view mustReadSkip(int n) {
        std::string_view s;
        if (!reader_.next(s)) {
            checkRead();
            fail(Status::Kind::UnexpectedEnd, reader_.lineNumber(),
                 "input ended while dropping the " + std::to_string(n) + " lines after the 3DFACE at line " +
                     std::to_string(faceLine_));
        }
        return s;
    }

    // "Remove lines" off copies the section whole, as if no line were to be dropped; the text is
    // then never read. Otherwise it is converted at the first 3DFACE, after that face counted.
    int linesToRemove() {
        faceLine_ = reader_.lineNumber();
        if (!options_.removeLines) return 0;
        if (!lines_) {
            lines_ = parseLinesToRemove(options_.linesToRemove);
            if (!lines_)
                fail(Status::Kind::BadLinesValue, faceLine_,
                     "\"# lines\" value \"" + options_.linesToRemove +
                         "\" is not a whole number from -32768 to 32767 (3DFACE at line " + std::to_string(faceLine_) +
                         ")");
        }
        return *lines_;
    }

    const CleanOptions& options_;
    LineReader& reader_;
    DataList& list_;
    std::uint64_t faces_ = 0;
    std::uint64_t sectionStart_ = 0;
    std::uint64_t faceLine_ = 0;
    std::optional<int> lines_;
};

} // namespace

std::optional<int> parseLinesToRemove(std::string_view text) {
    text = trimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > 32768) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < -32768 || value > 32767) return std::nullopt;
    return static_cast<int>(value);
}

Status runPass(const CleanOptions& options, const std::string& inputPath, const std::string& outputPath,
               DataList& list, std::string& faceCountText) {
    std::uint64_t faces = 0;
    {
        LineReader reader;
        if (Status s = reader.open(inputPath); !s.ok()) return s;
        list.clear();
        faceCountText.clear();
        // The kept lines are rarely more than the drawing itself; reserving that once spares
        // growing a buffer of hundreds of megabytes.
        struct stat st {};
        if (::stat(inputPath.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            list.reserveBytes(static_cast<std::size_t>(st.st_size) + 4096);
        try {
            faces = Pass(options, reader, list).run();
        } catch (const PassFailure& failure) {
            return failure.status;
        }
        faceCountText = std::to_string(faces);
    } // the input is closed here, before the output is opened: they may be the same file

    SafeOutputFile out;
    if (Status s = out.open(outputPath); !s.ok()) return s;
    if (Status s = out.write(list.bytes()); !s.ok()) return s;
    if (Status s = out.writeStringLine("EOF"); !s.ok()) return s;
    return out.commit();
}

} // namespace tidex

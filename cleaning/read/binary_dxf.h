// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cleaning/status.h"

namespace tidex {

// A line longer than this is no line of a drawing, text or binary: the file is something else.
inline constexpr std::size_t kMaxLineLength = 64u << 20;
// What the readers say of such a line.
std::string lineTooLongMessage();

// A binary drawing opens with a 22-byte sentinel: a writer's name, then "Binary DXF", CR LF,
// SUB and NUL. Only the part after the name is compared: it is what makes the file binary.
inline constexpr std::size_t kBinarySentinelSize = 22;
bool startsAsBinaryDxf(std::string_view firstBytes);

// What a group's value is in a binary drawing, which its group code alone tells.
enum class GroupValue : std::uint8_t {
    Unknown,  // no DXF group has this code: its value cannot be found
    Text,     // bytes up to a NUL byte
    Double,   // 8 bytes, IEEE little-endian
    Int16,    // 2 bytes, signed little-endian
    Int32,    // 4 bytes
    Int64,    // 8 bytes
    Bool,     // 1 byte, 0 to 255
    Bytes,    // binary data: a length byte, then that many bytes; the text form writes them as hex digits
};
GroupValue groupValue(unsigned code);

// Turns the groups of a binary drawing into the lines its text form has: the group code in
// decimal, then the value (a text as it is, but a control byte or caret in it in the caret form
// of text writers, "^J" for LF and "^ " for a caret; an integer in decimal, a double as
// formatNumber() writes it, binary data in upper-case hex), each line ended by LF. So every pass reads a
// binary drawing through the same line reader, with the same line numbers, as the drawing in text.
//
// The line reader owns the file: it hands the decoder the bytes it reads (input) and gets text
// back (decode). A decoding error is kept until every line before it has been handed out, so its
// line number is the text line where the drawing went wrong.
class BinaryDxfDecoder {
  public:
    // Room decode() needs at least: the longest group of fixed size, binary data of 255 bytes.
    static constexpr std::size_t kMinRoom = 1024;
    // A text value longer than this is no value of a drawing (the line reader's limit).
    static constexpr std::size_t kMaxText = kMaxLineLength;

    BinaryDxfDecoder() = default;
    BinaryDxfDecoder(const BinaryDxfDecoder&) = delete;
    BinaryDxfDecoder& operator=(const BinaryDxfDecoder&) = delete;
    ~BinaryDxfDecoder();

    // Starts a drawing; first holds the bytes read so far after the sentinel.
    void start(std::string_view first);

    // Where the next bytes read from the file go: a page-aligned area of at least `room` bytes
    // (the unread rest is kept before it), then how many were read there, 0 at the end of the file.
    char* inputArea(std::size_t room);
    void inputAdded(std::size_t n);

    enum class Result {
        Text,       // `written` bytes of lines are in out
        NeedInput,  // nothing more can be decoded until more of the file is read
        End,        // the drawing ended (its 0 EOF group, or the file after a whole group)
        Failed,     // failureKind() and failure() say why
    };
    // Writes lines into out, which has room bytes (at least kMinRoom). Returns Text whenever it
    // wrote anything, even when it stopped for one of the other reasons: the next call says it.
    Result decode(char* out, std::size_t room, std::size_t& written);

    Status::Kind failureKind() const { return failureKind_; }
    const std::string& failure() const { return failure_; }

  private:
    enum class State { Width, Groups, Drain, Done, Failed };
    Result failWith(Status::Kind kind, std::string message);
    Result cut(unsigned code, const char* what, std::size_t needed, std::size_t left);

    // The steps of decode(), kept inline so that its loop is still one piece of machine code.
    // One group as its code has been read: the value's bytes start at value, left of them read.
    struct Group {
        unsigned code;
        GroupValue type;
        const unsigned char* value;
        std::size_t left;
        std::size_t size;  // the value's bytes once found; for a text, those before its NUL
    };
    // The drawing's opening says how wide its group codes are; false while too little is read.
    [[gnu::always_inline]] inline bool readCodeWidth();
    // Writes on the text value handed out in parts; false when out is full before its end.
    [[gnu::always_inline]] inline bool writeTextRest(char*& o, char* outEnd);
    // Reads the next group's code and its kind; false, with result or the state set, when there
    // is none to decode now.
    [[gnu::always_inline]] inline bool readCode(Group& g, Result& result);
    // Finds the value's size; false when it is not whole in the input, with result set to
    // NeedInput or the failure made (its code line then written).
    [[gnu::always_inline]] inline bool findValue(Group& g, char*& o, Result& result);
    // Writes the whole group's value line and steps past it; false when the value has no text form.
    [[gnu::always_inline]] inline bool writeValue(const Group& g, char*& o, char* outEnd);
    // The groups most of a drawing is made of (numbers, and names of a few bytes), as long as
    // they are well inside the input and out has room: decoded in a loop of their own, which
    // keeps its state in registers. Stops before any other group, for the steps above.
    template <bool kTwoByteCodes>
    [[gnu::always_inline]] inline char* decodeRun(char* o, const char* full);

    char* buffer_ = nullptr;  // [ room for the unread rest | read area ]
    std::size_t capacity_ = 0;
    const char* pos_ = nullptr;  // the next group
    const char* end_ = nullptr;  // the end of what was read
    bool inputEnded_ = false;
    bool twoByteCodes_ = false;
    State state_ = State::Width;
    // A text value already known to be whole in the input, handed out in parts: bytes still to
    // write of it, and bytes after pos_ known to hold no NUL while its end is looked for.
    std::size_t textLeft_ = 0;
    std::size_t searched_ = 0;
    bool textCarets_ = false;  // that value is written in the caret form
    Status::Kind failureKind_ = Status::Kind::Ok;
    std::string failure_;
};

}  // namespace tidex

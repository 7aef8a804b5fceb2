// SPDX-License-Identifier: MIT
#include "cleaning/read/binary_dxf.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cleaning/read/number_text.h"
#include "cleaning/read/page_memory.h"

namespace tidex {
namespace {

// Room before the read area for the unread rest of the input: a group cut by the end of a read.
constexpr std::size_t kRestRoom = 16 * kPage;
constexpr std::size_t kFirstBlock = 1u << 20;

// Group codes run from 0 to 1071; the table follows the DXF reference's value types.
constexpr unsigned kCodes = 1072;
constexpr std::array<GroupValue, kCodes> makeValueTable() {
    std::array<GroupValue, kCodes> t{};
    auto set = [&t](unsigned first, unsigned last, GroupValue v) {
        for (unsigned c = first; c <= last; ++c) t[c] = v;
    };
    using V = GroupValue;
    set(0, 9, V::Text);
    set(10, 59, V::Double);
    set(60, 79, V::Int16);
    set(90, 99, V::Int32);
    set(100, 109, V::Text);  // subclass markers, 102 groups, handles
    set(110, 149, V::Double);
    set(160, 169, V::Int64);
    set(170, 179, V::Int16);
    set(210, 239, V::Double);
    set(270, 289, V::Int16);
    set(290, 299, V::Bool);
    set(300, 309, V::Text);
    set(310, 319, V::Bytes);
    set(320, 369, V::Text);  // handles and object ids
    set(370, 389, V::Int16);
    set(390, 399, V::Text);
    set(400, 409, V::Int16);
    set(410, 419, V::Text);
    set(420, 429, V::Int32);
    set(430, 439, V::Text);
    set(440, 459, V::Int32);
    set(460, 469, V::Double);
    set(470, 481, V::Text);
    set(999, 999, V::Text);
    set(1000, 1009, V::Text);
    set(1004, 1004, V::Bytes);
    set(1010, 1059, V::Double);
    set(1060, 1070, V::Int16);
    set(1071, 1071, V::Int32);
    return t;
}
constexpr std::array<GroupValue, kCodes> kValueTable = makeValueTable();

// Every group code's line, ready to copy: its decimal digits and the LF, in eight bytes.
struct CodeLine {
    char text[7];
    std::uint8_t size;
};
constexpr std::array<CodeLine, kCodes> makeCodeLines() {
    std::array<CodeLine, kCodes> t{};
    for (unsigned c = 0; c < kCodes; ++c) {
        char digits[4];
        unsigned n = 0;
        for (unsigned v = c; n == 0 || v != 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
        for (unsigned i = 0; i < n; ++i) t[c].text[i] = digits[n - 1 - i];
        t[c].text[n] = '\n';
        t[c].size = static_cast<std::uint8_t>(n + 1);
    }
    return t;
}
constexpr std::array<CodeLine, kCodes> kCodeLines = makeCodeLines();

// Writes the code's line; the code is one that has a value type, so below kCodes.
inline char* writeCode(char* o, unsigned code) {
    std::memcpy(o, kCodeLines[code].text, sizeof kCodeLines[code].text);
    return o + kCodeLines[code].size;
}

// Little-endian loads, byte by byte so that they hold on any machine; compilers make one load
// of them where the machine is little-endian.
inline std::uint64_t loadLittle(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

// A text value holds any byte but NUL, a line end too; the text form holds one line a value. So
// a text writer puts a control byte as a caret and the letter 64 places on (LF is "^J") and a
// caret as "^ ", and so do we: the value is then the line the drawing's text twin has.
constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
// Whether one of eight bytes is below 32 or a caret, all at once: a byte below 32 (or one that
// is 0 once the caret is taken off) borrows into its top bit when 32 (1) is taken from it.
inline bool wordNeedsCarets(std::uint64_t w) {
    const std::uint64_t caret = w ^ (kEveryByte * '^');
    return ((((w - kEveryByte * 32) & ~w) | ((caret - kEveryByte) & ~caret)) & (kEveryByte * 128)) != 0;
}

// Every value is looked at, and most are names of a few bytes: eight bytes a step, the last step
// on the value's last eight bytes again.
inline bool needsCarets(const unsigned char* p, std::size_t n) {
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i)
            if (p[i] < 32 || p[i] == '^') return true;
        return false;
    }
    // The byte order does not matter for whether any byte is one: a plain load.
    std::uint64_t w;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
        std::memcpy(&w, p + i, 8);
        if (wordNeedsCarets(w)) return true;
    }
    std::memcpy(&w, p + n - 8, 8);
    return wordNeedsCarets(w);
}

// Writes the bytes of in that fit in room in the caret form; returns how many it took.
inline std::size_t writeCarets(char*& o, std::size_t room, const char* in, std::size_t n) {
    std::size_t i = 0;
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c < 32 || c == '^') {
            if (room < 2) break;
            *o++ = '^';
            *o++ = c == '^' ? ' ' : static_cast<char>(c + 64);
            room -= 2;
        } else {
            if (room < 1) break;
            *o++ = static_cast<char>(c);
            room -= 1;
        }
    }
    return i;
}

inline char* writeInteger(char* o, std::int64_t v) {
    o = std::to_chars(o, o + 24, v).ptr;
    *o++ = '\n';
    return o;
}

}  // namespace

std::string lineTooLongMessage() {
    return "a line longer than " + std::to_string(kMaxLineLength >> 20) + " MiB: this is not a DXF drawing";
}

bool startsAsBinaryDxf(std::string_view first) {
    constexpr std::string_view kTail("Binary DXF\r\n\x1a\0", 14);
    return first.size() >= kBinarySentinelSize &&
           first.substr(kBinarySentinelSize - kTail.size(), kTail.size()) == kTail;
}

GroupValue groupValue(unsigned code) {
    return code < kCodes ? kValueTable[code] : GroupValue::Unknown;
}

BinaryDxfDecoder::~BinaryDxfDecoder() {
    std::free(buffer_);
}

void BinaryDxfDecoder::start(std::string_view first) {
    if (buffer_ == nullptr || capacity_ < kRestRoom + first.size()) {
        std::free(buffer_);
        buffer_ = nullptr;
        capacity_ = kRestRoom + roundToPages(first.size() > kFirstBlock ? first.size() : kFirstBlock);
        buffer_ = allocatePages(capacity_);
    }
    std::memcpy(buffer_ + kRestRoom, first.data(), first.size());
    pos_ = buffer_ + kRestRoom;
    end_ = pos_ + first.size();
    inputEnded_ = false;
    twoByteCodes_ = false;
    state_ = State::Width;
    textLeft_ = searched_ = 0;
    textCarets_ = false;
    failureKind_ = Status::Kind::Ok;
    failure_.clear();
}

// Like the line reader's blocks: the unread rest moves to just before the page-aligned area when
// it fits there; a longer rest (a text value longer than a read) stays where it is and the file
// is read on after it, in a buffer grown to twice what it holds, so a long value is moved only as
// often as it doubles.
char* BinaryDxfDecoder::inputArea(std::size_t room) {
    const std::size_t rest = static_cast<std::size_t>(end_ - pos_);
    if (rest <= kRestRoom && capacity_ >= kRestRoom + room) {
        char* area = buffer_ + kRestRoom;
        std::memmove(area - rest, pos_, rest);
        pos_ = area - rest;
        end_ = area;
        return area;
    }
    if (static_cast<std::size_t>(buffer_ + capacity_ - end_) >= room) return const_cast<char*>(end_);
    const std::size_t wanted = roundToPages(2 * rest + room + kRestRoom);
    char* bigger = allocatePages(wanted);
    std::memcpy(bigger, pos_, rest);
    std::free(buffer_);
    buffer_ = bigger;
    capacity_ = wanted;
    pos_ = buffer_;
    end_ = buffer_ + rest;
    return const_cast<char*>(end_);
}

void BinaryDxfDecoder::inputAdded(std::size_t n) {
    end_ += n;
    if (n == 0) inputEnded_ = true;
}

BinaryDxfDecoder::Result BinaryDxfDecoder::failWith(Status::Kind kind, std::string message) {
    state_ = State::Failed;
    failureKind_ = kind;
    failure_ = std::move(message);
    return Result::Failed;
}

BinaryDxfDecoder::Result BinaryDxfDecoder::cut(unsigned code, const char* what, std::size_t needed,
                                               std::size_t left) {
    return failWith(Status::Kind::UnexpectedEnd,
                    "binary drawing ended inside the " + std::string(what) + " of group code " +
                        std::to_string(code) + ": " + std::to_string(needed) +
                        (needed == 1 ? " byte" : " bytes") + " needed, " + std::to_string(left) + " left");
}

inline bool BinaryDxfDecoder::readCodeWidth() {
    if (end_ - pos_ < 2 && !inputEnded_) return false;
    // A drawing opens with group 0. Its value follows the code at once where codes have one
    // byte; where they have two, the code's high byte, 0, comes first. A first value that
    // is empty, the one case alike in both, opens no drawing.
    twoByteCodes_ = end_ - pos_ >= 2 && pos_[0] == 0 && pos_[1] == 0;
    state_ = State::Groups;
    return true;
}

inline bool BinaryDxfDecoder::writeTextRest(char*& o, char* outEnd) {
    // The rest of a text value whose NUL is known to be there.
    const std::size_t room = static_cast<std::size_t>(outEnd - o) - 1;
    std::size_t n;
    if (textCarets_) {
        n = writeCarets(o, room, pos_, textLeft_);
    } else {
        n = std::min(textLeft_, room);
        std::memcpy(o, pos_, n);
        o += n;
    }
    pos_ += n;
    textLeft_ -= n;
    if (textLeft_ > 0) return false;
    *o++ = '\n';
    ++pos_;
    return true;
}

inline bool BinaryDxfDecoder::readCode(Group& g, Result& result) {
    const auto* p = reinterpret_cast<const unsigned char*>(pos_);
    const std::size_t avail = static_cast<std::size_t>(end_ - pos_);
    unsigned code;
    std::size_t codeSize;
    if (twoByteCodes_) {
        codeSize = 2;
        code = avail >= 2 ? static_cast<unsigned>(loadLittle(p, 2)) : 0;
    } else {
        // 255 escapes a code of two bytes (extended data, and any code past 254).
        codeSize = avail >= 1 && p[0] == 255 ? 3 : 1;
        code = avail >= codeSize ? (codeSize == 3 ? static_cast<unsigned>(loadLittle(p + 1, 2)) : p[0]) : 0;
    }
    if (avail < codeSize) {
        if (!inputEnded_) {
            result = Result::NeedInput;
        } else if (avail == 0) {
            state_ = State::Done;
        } else {
            failWith(Status::Kind::UnexpectedEnd, "binary drawing ended inside a group code");
        }
        return false;
    }
    g.code = code;
    g.type = groupValue(code);
    if (g.type == GroupValue::Unknown) {
        failWith(Status::Kind::NotDxf, "binary drawing holds group code " + std::to_string(code) +
                                           ", which no DXF group has: the drawing is damaged or "
                                           "not a DXF drawing");
        return false;
    }
    g.value = p + codeSize;
    g.left = avail - codeSize;
    return true;
}

inline bool BinaryDxfDecoder::findValue(Group& g, char*& o, Result& result) {
    const auto* v = g.value;
    const std::size_t left = g.left;
    const unsigned code = g.code;
    std::size_t size = 0;  // the value's bytes, for the fixed-size kinds
    switch (g.type) {
        case GroupValue::Double:
        case GroupValue::Int64:
            size = 8;
            break;
        case GroupValue::Int32:
            size = 4;
            break;
        case GroupValue::Int16:
            size = 2;
            break;
        case GroupValue::Bool:
            size = 1;
            break;
        case GroupValue::Bytes:
            size = left >= 1 ? 1 + std::size_t{v[0]} : 1;
            break;
        default:
            break;
    }
    if (g.type == GroupValue::Text) {
        const char* nul = static_cast<const char*>(std::memchr(v + searched_, 0, left - searched_));
        if (nul == nullptr) {
            if (left > kMaxText) {
                o = writeCode(o, code);
                failWith(Status::Kind::NotDxf, lineTooLongMessage());
                return false;
            }
            searched_ = left;
            if (!inputEnded_) {
                result = Result::NeedInput;
                return false;
            }
            o = writeCode(o, code);
            failWith(Status::Kind::UnexpectedEnd, "binary drawing ended inside the text of group code " +
                                                      std::to_string(code) + ", before its closing NUL byte");
            return false;
        }
        searched_ = 0;
        g.size = static_cast<std::size_t>(nul - reinterpret_cast<const char*>(v));
        return true;
    }
    if (left < size) {
        if (!inputEnded_) {
            result = Result::NeedInput;
            return false;
        }
        o = writeCode(o, code);
        if (g.type != GroupValue::Bytes)
            cut(code, "value", size, left);
        else if (left == 0)
            cut(code, "binary chunk", 1, 0);  // its length byte
        else
            cut(code, "binary chunk", size - 1, left - 1);
        return false;
    }
    g.size = size;
    return true;
}

inline bool BinaryDxfDecoder::writeValue(const Group& g, char*& o, char* outEnd) {
    const auto* v = g.value;
    const std::size_t size = g.size;
    switch (g.type) {
        case GroupValue::Text: {
            const std::size_t n = size;
            const bool carets = needsCarets(v, n);
            // The caret form is at most twice as long.
            if ((carets ? 2 * n : n) < static_cast<std::size_t>(outEnd - o)) {
                if (carets) {
                    writeCarets(o, 2 * n, reinterpret_cast<const char*>(v), n);
                } else {
                    std::memcpy(o, v, n);
                    o += n;
                }
                *o++ = '\n';
                pos_ = reinterpret_cast<const char*>(v + n + 1);
                if (g.code == 0 && n == 3 && std::memcmp(v, "EOF", 3) == 0) state_ = State::Drain;
            } else {
                // Longer than the room left: handed out in parts. Its line may grow past the
                // line reader's limit in the caret form; the line reader refuses it then, as
                // it refuses the same line of the text twin.
                pos_ = reinterpret_cast<const char*>(v);
                textLeft_ = n;
                textCarets_ = carets;
            }
            return true;
        }
        case GroupValue::Double: {
            const std::uint64_t bits = loadLittle(v, 8);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            const std::size_t n = formatNumber(d, o);
            // NaN or an infinity, which no reader of text drawings takes: the line of the
            // value is the one refused.
            if (n == 0) [[unlikely]] {
                failWith(Status::Kind::BadNumber,
                         "binary drawing gives group code " + std::to_string(g.code) +
                             (std::isnan(d) ? " the value NaN, which is not a number"
                                            : " an infinite value, which is out of range"));
                return false;
            }
            o += n;
            *o++ = '\n';
            break;
        }
        case GroupValue::Int16:
            o = writeInteger(o, static_cast<std::int16_t>(static_cast<std::uint16_t>(loadLittle(v, 2))));
            break;
        case GroupValue::Int32:
            o = writeInteger(o, static_cast<std::int32_t>(static_cast<std::uint32_t>(loadLittle(v, 4))));
            break;
        case GroupValue::Int64:
            o = writeInteger(o, static_cast<std::int64_t>(loadLittle(v, 8)));
            break;
        case GroupValue::Bool:
            o = writeInteger(o, v[0]);
            break;
        case GroupValue::Bytes: {
            static constexpr char kHex[] = "0123456789ABCDEF";
            for (std::size_t i = 1; i < size; ++i) {
                *o++ = kHex[v[i] >> 4];
                *o++ = kHex[v[i] & 15];
            }
            *o++ = '\n';
            break;
        }
        default:
            break;
    }
    pos_ = reinterpret_cast<const char*>(v + size);
    return true;
}

template <bool kTwoByteCodes>
inline char* BinaryDxfDecoder::decodeRun(char* o, const char* full) {
    // The longest group taken here, a code of two bytes and a text's first eight, and more.
    constexpr std::size_t kMargin = 16;
    const auto* p = reinterpret_cast<const unsigned char*>(pos_);
    // The last place a group is taken from (none when less is left).
    const std::size_t avail = static_cast<std::size_t>(end_ - pos_);
    if (avail < kMargin) return o;
    const auto* const last = p + (avail - kMargin);
    while (o <= full && p <= last) {
        unsigned code;
        const unsigned char* v;
        if constexpr (kTwoByteCodes) {
            code = static_cast<unsigned>(loadLittle(p, 2));
            v = p + 2;
            if (code >= kCodes) break;
        } else {
            code = p[0];
            v = p + 1;
            if (code == 255) break;
        }
        char* const valueLine = writeCode(o, code);
        const GroupValue type = kValueTable[code];
        // Nearly every group is a coordinate: tested first, before the others' jump.
        if (type == GroupValue::Double) {
            const std::uint64_t bits = loadLittle(v, 8);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            const std::size_t n = formatNumber(d, valueLine);
            if (n == 0) [[unlikely]]
                break;  // refused by the steps above
            o = valueLine + n;
            *o++ = '\n';
            p = v + 8;
            continue;
        }
        switch (type) {
            case GroupValue::Int16:
                o = writeInteger(valueLine,
                                 static_cast<std::int16_t>(static_cast<std::uint16_t>(loadLittle(v, 2))));
                p = v + 2;
                continue;
            case GroupValue::Int32:
                o = writeInteger(valueLine,
                                 static_cast<std::int32_t>(static_cast<std::uint32_t>(loadLittle(v, 4))));
                p = v + 4;
                continue;
            case GroupValue::Text: {
                // A text whose NUL is among its first eight bytes, which need no caret form. The
                // first zero byte is the lowest one the test finds; a caret-free text's bytes
                // before it are tested without the ones after (made 'A').
                const std::uint64_t w = loadLittle(v, 8);
                const std::uint64_t zeros = (w - kEveryByte) & ~w & (kEveryByte * 128);
                if (zeros == 0) goto done;
                const int n = std::countr_zero(zeros) / 8;
                const std::uint64_t before = n == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * n);
                if (wordNeedsCarets((w & before) | (~before & kEveryByte * 'A'))) goto done;
                // A 0 EOF group ends the drawing: the steps above see to it.
                if (code == 0 && n == 3) goto done;
                std::memcpy(valueLine, v, 8);
                o = valueLine + n;
                *o++ = '\n';
                p = v + n + 1;
                continue;
            }
            default:
                goto done;
        }
    }
done:
    // What was known of the text at the group before is no longer about the group at pos_: a
    // text cut by the end of the input, taken here once the rest came, would otherwise have the
    // next text the steps below look at searched for its NUL from past its start.
    if (reinterpret_cast<const char*>(p) != pos_) searched_ = 0;
    pos_ = reinterpret_cast<const char*>(p);
    return o;
}

BinaryDxfDecoder::Result BinaryDxfDecoder::decode(char* out, std::size_t room, std::size_t& written) {
    char* o = out;
    char* const outEnd = out + room;
    // Past this a group of fixed size may not fit; a text value is written in parts.
    char* const full = outEnd - kMinRoom;
    Result result = Result::Text;

    if (state_ == State::Width && !readCodeWidth()) {
        written = 0;
        return Result::NeedInput;
    }
    if (state_ == State::Drain) {
        // After the 0 EOF group: the rest of the file is no part of the drawing.
        pos_ = end_;
        if (inputEnded_) state_ = State::Done;
    }

    while (state_ == State::Groups) {
        if (textLeft_ > 0) {
            if (!writeTextRest(o, outEnd)) break;
            continue;
        }
        o = twoByteCodes_ ? decodeRun<true>(o, full) : decodeRun<false>(o, full);
        if (o > full) break;

        Group g;
        if (!readCode(g, result)) break;
        if (!findValue(g, o, result)) break;
        // The group is whole: its code line, then its value line.
        o = writeCode(o, g.code);
        if (!writeValue(g, o, outEnd)) break;
    }

    written = static_cast<std::size_t>(o - out);
    if (written > 0) return Result::Text;
    if (state_ == State::Failed) return Result::Failed;
    if (state_ == State::Done) return Result::End;
    if (state_ == State::Drain) return Result::NeedInput;
    return result;
}

}  // namespace tidex

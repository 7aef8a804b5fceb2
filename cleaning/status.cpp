// SPDX-License-Identifier: MIT
#include "cleaning/status.h"

#include <sys/stat.h>

#include <cstring>

namespace tidex {

Status Status::error(Kind kind, std::string file, std::uint64_t line, std::string message) {
    Status s;
    s.kind_ = kind;
    s.file_ = std::move(file);
    s.line_ = line;
    s.message_ = std::move(message);
    return s;
}

std::string Status::toString() const {
    if (ok()) return {};
    std::string out = shownFileName(file_);
    if (line_ != 0) {
        out += ':';
        out += std::to_string(line_);
    }
    out += ": ";
    out += message_;
    return out;
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of s that stands for a printable
// character, 0 when there is none (a control byte, a C1 control, a stray or overlong byte).
std::size_t printableAt(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b = byte(0);
    if (b < 0x80) return b >= 0x20 && b != 0x7f ? 1 : 0;
    std::size_t length;
    char32_t c;
    if (b >= 0xc2 && b <= 0xdf) {
        length = 2;
        c = b & 0x1f;
    } else if (b >= 0xe0 && b <= 0xef) {
        length = 3;
        c = b & 0x0f;
    } else if (b >= 0xf0 && b <= 0xf4) {
        length = 4;
        c = b & 0x07;
    } else {
        return 0;
    }
    if (s.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return 0;
        c = (c << 6) | (byte(i) & 0x3f);
    }
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    const bool surrogate = c >= 0xd800 && c <= 0xdfff;
    if (overlong || surrogate || c > 0x10ffff || (c >= 0x80 && c <= 0x9f)) return 0;
    return length;
}

}  // namespace

bool isPlainFileName(std::string_view name) {
    if (name.starts_with('"')) return false;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t n = printableAt(name.substr(at));
        if (n == 0) return false;
        at += n;
    }
    return true;
}

std::string escapedFileName(std::string_view name) {
    if (isPlainFileName(name)) return std::string(name);
    std::string out;
    out.reserve(name.size() + 8);
    for (std::size_t at = 0; at < name.size();) {
        const char c = name[at];
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
            ++at;
            continue;
        }
        if (const std::size_t n = printableAt(name.substr(at)); n != 0) {
            out.append(name.substr(at, n));
            at += n;
            continue;
        }
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                const auto u = static_cast<unsigned char>(c);
                out += "\\x";
                out += kHex[u >> 4];
                out += kHex[u & 15];
            }
        }
        ++at;
    }
    return out;
}

std::string shownFileName(std::string_view name) {
    if (isPlainFileName(name)) return std::string(name);
    return '"' + escapedFileName(name) + '"';
}

std::string quotedValue(std::string_view value) {
    std::string_view shown = value;
    if (shown.size() > kQuotedValueBytes) {
        // Cut at the start of a character, not inside one.
        std::size_t cut = kQuotedValueBytes;
        for (std::size_t back = 0; back < 3 && (static_cast<unsigned char>(value[cut]) & 0xc0) == 0x80;
             ++back)
            --cut;
        shown = value.substr(0, cut);
    }
    // Appended, not '"' + ...: GCC 12 warns wrongly about that form (-Wrestrict).
    std::string out(1, '"');
    out += escapedFileName(shown);
    if (shown.size() < value.size()) out += "...";
    out += '"';
    return out;
}

std::string systemReason(int errorNumber) {
    char buffer[256];
    // The GNU strerror_r returns its text; the POSIX one fills the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    return strerror_r(errorNumber, buffer, sizeof buffer);
#else
    if (strerror_r(errorNumber, buffer, sizeof buffer) != 0) return "error " + std::to_string(errorNumber);
    return buffer;
#endif
}

std::string notRegularFileReason(unsigned mode) {
    if (S_ISFIFO(mode)) return "is a pipe, not a file";
    if (S_ISSOCK(mode)) return "is a socket, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
    return "is not a file";
}

}  // namespace tidex

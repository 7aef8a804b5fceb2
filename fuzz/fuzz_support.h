// SPDX-License-Identifier: MIT
#pragma once

// Shared by the fuzz targets: a scratch folder per process, whole-file helpers, a check that
// stops the run with a readable reason, and plain reference readers to compare the fast ones with.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "cleaning/read/number_text.h"
#include "cleaning/status.h"
#include "cleaning/read/text_compare.h"

#define FUZZ_CHECK(condition, detail)                                                  \
    do {                                                                               \
        if (!(condition)) ::tidex::fuzz::fail(__FILE__, __LINE__, #condition, detail); \
    } while (0)

// The references and helpers are not what is being fuzzed: left out of the coverage the fuzzer
// follows, they neither guide it nor cost it time tracing every byte they compare.
#if defined(__clang__)
#define TIDEX_UNCOVERED __attribute__((noinline, no_sanitize("coverage")))
#else
#define TIDEX_UNCOVERED
#endif

namespace tidex::fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* condition, std::string_view detail) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n  %.*s\n", file, line, condition,
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Files are written and read for every input, so the folder lives in memory when the system has
// /dev/shm, inside TIDEX_FUZZ_TMP when that is set (scripts/fuzz.sh sets it and removes it after
// the run: libFuzzer ends a timed run without the exit handlers). It is removed at a normal exit.
inline const std::string& workDir() {
    // Never destroyed, so the exit handler that removes the folder can still name it.
    static const std::string& dir = *new std::string([] {
        std::string base = "/tmp";
        if (const char* f = std::getenv("TIDEX_FUZZ_TMP"); f != nullptr && f[0] == '/')
            base = f;
        else if (std::filesystem::is_directory("/dev/shm"))
            base = "/dev/shm";
        else if (const char* t = std::getenv("TMPDIR"); t != nullptr && t[0] == '/')
            base = t;
        std::string pattern = base + "/tidex-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(workDir(), ec);
        });
        return pattern;
    }());
    return dir;
}

inline std::string scratchFile(std::string_view name) {
    return workDir() + "/" + std::string(name);
}

TIDEX_UNCOVERED inline void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) std::abort();
}

TIDEX_UNCOVERED inline std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Everything in the scratch folder, so a target can tell that no temporary file stayed behind.
TIDEX_UNCOVERED inline std::vector<std::string> scratchEntries() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(workDir()))
        names.push_back(e.path().filename().string());
    return names;
}

TIDEX_UNCOVERED inline void removeScratch() {
    for (const auto& name : scratchEntries()) std::filesystem::remove_all(workDir() + "/" + name);
}

// A drawing's lines, the slow and obvious way: CR LF, LF or a lone CR end a line, the last line
// needs none, and blanks (spaces and tabs) around a line are dropped. A byte order mark is no data
// at the file's start, and a line's bytes like any others further on (fileStart false).
TIDEX_UNCOVERED inline std::vector<std::string> referenceLines(std::string_view text, bool fileStart = true) {
    std::vector<std::string> lines;
    std::size_t start = fileStart && text.starts_with("\xef\xbb\xbf") ? 3 : 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        lines.emplace_back(trimBlanks(text.substr(start, end - start)));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}

// The 22-byte sentinel that opens a binary drawing.
inline constexpr std::string_view kBinarySentinel("AutoCAD Binary DXF\r\n\x1a\0", 22);
TIDEX_UNCOVERED inline bool startsAsBinaryDrawing(std::string_view text) {
    return text.size() >= 22 && text.substr(8, 14) == kBinarySentinel.substr(8);
}

// A binary drawing's lines, the slow and obvious way: each group written out as the text form
// has it, and that text split into lines as above. A drawing that cannot be decoded gives the
// lines before the fault, then the failure and the line it is on.
struct BinaryLines {
    std::vector<std::string> lines;
    Status::Kind failure = Status::Kind::Ok;
    std::uint64_t failureLine = 0;
};

enum class ValueKind { None, Text, Double, Int16, Int32, Int64, Bool, Chunk };

// The value types of the DXF reference, range by range.
TIDEX_UNCOVERED inline ValueKind valueKindOf(unsigned c) {
    using K = ValueKind;
    if (c <= 9) return K::Text;
    if (c <= 59) return K::Double;
    if (c <= 79) return K::Int16;
    if (c <= 89) return K::None;
    if (c <= 99) return K::Int32;
    if (c <= 109) return K::Text;
    if (c <= 149) return K::Double;
    if (c <= 159) return K::None;
    if (c <= 169) return K::Int64;
    if (c <= 179) return K::Int16;
    if (c <= 209) return K::None;
    if (c <= 239) return K::Double;
    if (c <= 269) return K::None;
    if (c <= 289) return K::Int16;
    if (c <= 299) return K::Bool;
    if (c <= 309) return K::Text;
    if (c <= 319) return K::Chunk;
    if (c <= 369) return K::Text;
    if (c <= 389) return K::Int16;
    if (c <= 399) return K::Text;
    if (c <= 409) return K::Int16;
    if (c <= 419) return K::Text;
    if (c <= 429) return K::Int32;
    if (c <= 439) return K::Text;
    if (c <= 459) return K::Int32;
    if (c <= 469) return K::Double;
    if (c <= 481) return K::Text;
    if (c == 999) return K::Text;
    if (c < 1000) return K::None;
    if (c == 1004) return K::Chunk;
    if (c <= 1009) return K::Text;
    if (c <= 1059) return K::Double;
    if (c <= 1070) return K::Int16;
    if (c == 1071) return K::Int32;
    return K::None;
}

TIDEX_UNCOVERED inline BinaryLines referenceBinaryLines(std::string_view file) {
    std::string_view b = file.substr(22);
    std::string text;
    auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
    auto little = [&](std::size_t at, int n) {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= std::uint64_t{byte(at + i)} << (8 * i);
        return v;
    };
    BinaryLines out;
    auto failAt = [&](Status::Kind kind) {
        out.failure = kind;
        out.lines = referenceLines(text);
        out.failureLine = out.lines.size() + 1;
        return out;
    };
    const bool twoBytes = b.size() >= 2 && b[0] == 0 && b[1] == 0;
    std::size_t at = 0;
    while (at < b.size()) {
        unsigned code;
        if (twoBytes) {
            if (at + 2 > b.size()) return failAt(Status::Kind::UnexpectedEnd);
            code = static_cast<unsigned>(little(at, 2));
            at += 2;
        } else if (byte(at) == 255) {
            if (at + 3 > b.size()) return failAt(Status::Kind::UnexpectedEnd);
            code = static_cast<unsigned>(little(at + 1, 2));
            at += 3;
        } else {
            code = byte(at);
            at += 1;
        }
        const ValueKind kind = valueKindOf(code);
        if (kind == ValueKind::None) return failAt(Status::Kind::NotDxf);
        text += std::to_string(code) + "\n";
        std::size_t size = 0;
        switch (kind) {
            case ValueKind::Double:
            case ValueKind::Int64:
                size = 8;
                break;
            case ValueKind::Int32:
                size = 4;
                break;
            case ValueKind::Int16:
                size = 2;
                break;
            case ValueKind::Bool:
                size = 1;
                break;
            case ValueKind::Chunk:
                size = at < b.size() ? 1 + byte(at) : 1;
                break;
            default:
                break;
        }
        if (kind == ValueKind::Text) {
            std::size_t nul = b.find('\0', at);
            if (nul == std::string_view::npos) return failAt(Status::Kind::UnexpectedEnd);
            std::string_view value = b.substr(at, nul - at);
            // One line a value: control bytes and carets as text writers put them ("^J", "^ ").
            for (char c : value) {
                if (c == '^')
                    text += "^ ";
                else if (static_cast<unsigned char>(c) < 32)
                    text += {'^', static_cast<char>(c + 64)};
                else
                    text += c;
            }
            text += '\n';
            at = nul + 1;
            if (code == 0 && value == "EOF") break;
            continue;
        }
        if (at + size > b.size()) return failAt(Status::Kind::UnexpectedEnd);
        char number[64];
        switch (kind) {
            case ValueKind::Double: {
                std::uint64_t bits = little(at, 8);
                double d;
                std::memcpy(&d, &bits, 8);
                // NaN and the infinities have no text a reader takes: the value's line is refused.
                if (!std::isfinite(d)) return failAt(Status::Kind::BadNumber);
                text.append(number, formatNumber(d, number));
                break;
            }
            case ValueKind::Int16:
                text += std::to_string(static_cast<std::int16_t>(little(at, 2)));
                break;
            case ValueKind::Int32:
                text += std::to_string(static_cast<std::int32_t>(little(at, 4)));
                break;
            case ValueKind::Int64:
                text += std::to_string(static_cast<std::int64_t>(little(at, 8)));
                break;
            case ValueKind::Bool:
                text += std::to_string(byte(at));
                break;
            default:
                for (std::size_t i = 1; i < size; ++i) {
                    std::snprintf(number, sizeof number, "%02X", byte(at + i));
                    text += number;
                }
        }
        text += '\n';
        at += size;
    }
    out.lines = referenceLines(text);
    return out;
}

TIDEX_UNCOVERED inline std::string describe(std::string_view bytes, std::size_t limit = 200) {
    std::string out;
    for (char c : bytes.substr(0, limit)) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && c != '\\') {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        }
    }
    if (bytes.size() > limit) out += "...";
    return out;
}

}  // namespace tidex::fuzz

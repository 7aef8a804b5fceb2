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

#include "cleaning/text_compare.h"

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
// needs none, and blanks (spaces and tabs) around a line are dropped.
TIDEX_UNCOVERED inline std::vector<std::string> referenceLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = text.starts_with("\xef\xbb\xbf") ? 3 : 0;  // a byte order mark is no data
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
TIDEX_UNCOVERED inline bool startsAsBinaryDrawing(std::string_view text) {
    constexpr std::string_view tail("Binary DXF\r\n\x1a\0", 14);
    return text.size() >= 22 && text.substr(8, 14) == tail;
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

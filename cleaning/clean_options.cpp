// SPDX-License-Identifier: MIT
#include "cleaning/clean_options.h"

#include <utility>

#include "cleaning/read/text_compare.h"

namespace tidex {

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

std::optional<std::vector<std::string>> parseLayerPatterns(std::string_view list) {
    std::vector<std::string> patterns;
    for (;;) {
        const std::size_t comma = list.find(',');
        const std::string_view pattern = list.substr(0, comma);
        if (pattern.empty()) return std::nullopt;
        patterns.emplace_back(pattern);
        if (comma == std::string_view::npos) return patterns;
        list.remove_prefix(comma + 1);
    }
}

std::vector<std::string> noteLines(const CleanResult::Notes& notes, const std::string& path,
                                   std::string_view superCleanName) {
    std::vector<std::string> lines;
    const auto counted = [](std::uint64_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    if (notes.badFaceRecords != 0) {
        const char* names = notes.badFaceRecords == 1 ? "names" : "name";
        lines.push_back(shownFileName(path) + ":" + std::to_string(notes.firstBadFaceRecordLine) +
                        ": left out " +
                        counted(notes.badFaceRecords, "polyface face record", "polyface face records") +
                        " that " + names + " missing vertices");
    }
    // What holds surfaces but was not written, in one line.
    std::vector<std::string> leftOut;
    for (const auto& b : notes.bodies)
        if (b.curvedFaces != 0)
            leftOut.push_back(counted(b.curvedFaces, "curved face", "curved faces") + " of " +
                              std::to_string(b.curvedBodies) + " " + b.kind);
    for (const auto& b : notes.bodies)
        if (b.unreadable != 0)
            // The reason in brackets: it may hold commas of its own.
            leftOut.push_back(std::to_string(b.unreadable) + " " + b.kind +
                              " whose ACIS data cannot be read (" + b.firstReason + ")");
    for (const auto& b : notes.bodies)
        if (b.missing != 0)
            leftOut.push_back(std::to_string(b.missing) + " " + b.kind +
                              " whose ACIS data is missing from ACDSDATA");
    if (notes.leftOut.proxyEntities != 0)
        leftOut.push_back(std::to_string(notes.leftOut.proxyEntities) + " ACAD_PROXY_ENTITY");
    if (notes.leftOut.widePolylines != 0)
        leftOut.push_back(counted(notes.leftOut.widePolylines, "wide polyline", "wide polylines"));
    if (!leftOut.empty()) {
        std::string line = shownFileName(path) + ": left out ";
        for (std::size_t i = 0; i < leftOut.size(); ++i) line += (i != 0 ? ", " : "") + leftOut[i];
        lines.push_back(std::move(line));
    }
    std::vector<std::string> kinds;
    for (const auto& [n, name] : {std::pair{notes.polylines, "POLYLINE"}, std::pair{notes.meshes, "MESH"},
                                  std::pair{notes.inserts, "INSERT"}})
        if (n != 0) kinds.push_back(std::to_string(n) + " " + name);
    if (!kinds.empty()) {
        std::string held;
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            if (i != 0) held += i + 1 == kinds.size() ? " and " : ", ";
            held += kinds[i];
        }
        lines.push_back(shownFileName(path) + ": the section also holds " + held +
                        ", which may hold faces that " + std::string(superCleanName) + " writes");
    }
    for (const std::string& pattern : notes.unmatchedLayerPatterns)
        lines.push_back(shownFileName(path) + ": no layer of the drawing matches " + quotedValue(pattern));
    return lines;
}

}  // namespace tidex

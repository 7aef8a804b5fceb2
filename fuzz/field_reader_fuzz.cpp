// SPDX-License-Identifier: MIT
// The settings file's field reader against the field rules written out the slow way: the same
// fields in the same order, line numbers that never go back, and a read past the end refused
// with a message. Every read must consume input, so no file makes a reader loop.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "settings/field_reader.h"

namespace {

TIDEX_UNCOVERED bool lineEnd(std::string_view t, std::size_t p) {
    return p >= t.size() || t[p] == '\r' || t[p] == '\n';
}

TIDEX_UNCOVERED std::vector<std::string> referenceFields(std::string_view t) {
    std::vector<std::string> fields;
    std::size_t p = 0;
    while (p < t.size()) {
        while (p < t.size() && tidex::isBlank(t[p])) ++p;
        std::string field;
        if (p < t.size() && t[p] == '"') {
            ++p;
            while (!lineEnd(t, p) && t[p] != '"') field += t[p++];
            while (!lineEnd(t, p) && t[p] != ',') ++p;
        } else {
            while (!lineEnd(t, p) && t[p] != ',') field += t[p++];
            while (!field.empty() && tidex::isBlank(field.back())) field.pop_back();
        }
        if (p < t.size() && t[p] == ',') {
            ++p;
        } else if (p < t.size()) {
            p += (t[p] == '\r' && p + 1 < t.size() && t[p + 1] == '\n') ? 2 : 1;
        }
        fields.push_back(std::move(field));
    }
    return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tidex;
    std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> want = referenceFields(text);

    FieldReader reader;
    reader.openText(text, "tx.ini");
    std::size_t got = 0;
    std::uint64_t lastLine = 0;
    while (!reader.atEnd()) {
        FUZZ_CHECK(got < want.size(), "more fields than the text holds");
        std::string field;
        Status s = reader.readField(field);
        FUZZ_CHECK(s.ok(), s.toString());
        FUZZ_CHECK(field == want[got], "field " + std::to_string(got + 1) + " read as \"" +
                                           fuzz::describe(field) + "\", expected \"" +
                                           fuzz::describe(want[got]) + "\"");
        FUZZ_CHECK(reader.lineNumber() >= lastLine && reader.lineNumber() >= 1, "line number went back");
        lastLine = reader.lineNumber();
        ++got;
    }
    FUZZ_CHECK(got == want.size(),
               "read " + std::to_string(got) + " fields of " + std::to_string(want.size()));
    std::string field;
    Status past = reader.readField(field);
    FUZZ_CHECK(!past.ok() && !past.message().empty() && past.file() == "tx.ini",
               "a read past the end: " + past.toString());
    return 0;
}

// SPDX-License-Identifier: MIT
// Settings Load on any file, then a record built from the same bytes saved and loaded back.
// Load must never crash, never touch the file it reads, and give either a record or a failure
// with a message. With the two top bits of the first byte set, the file is filled with blanks to
// within 64 bytes either side of the largest settings file Load reads, which it must refuse
// just past that size and read up to it. The round trip must give the same record wherever the file can
// hold it: no value empty or holding a double quote, CR or LF, and no input-history entry equal to END.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cleaning/read/text_compare.h"
#include "fuzz/fuzz_support.h"
#include "settings/field_reader.h"
#include "settings/settings.h"

namespace {

using tidex::LoadResult;
using tidex::Settings;

TIDEX_UNCOVERED bool fileCanHold(std::string_view value) {
    return !value.empty() && value.find_first_of("\"\r\n") == std::string_view::npos;
}

// Byte 0 gives the four states, byte 1 the number of input-history entries; the rest, cut at
// each 0x1f byte, is the "# lines" text followed by the entries.
TIDEX_UNCOVERED Settings recordFrom(const std::uint8_t* data, std::size_t size, bool& holdable) {
    Settings record;
    holdable = true;
    if (size < 2) return record;
    record.stripHeader = data[0] & 1;
    record.removeLines = (data[0] >> 1) & 1;
    record.addExtraFace = (data[0] >> 2) & 1;
    record.superClean = (data[0] >> 3) & 1;
    const std::size_t inputs = data[1] % 16;
    std::vector<std::string> parts;
    std::string current;
    for (std::size_t i = 2; i < size; ++i) {
        if (data[i] == 0x1f) {
            parts.push_back(std::move(current));
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    parts.push_back(std::move(current));
    record.linesToRemove = parts[0];
    holdable = fileCanHold(record.linesToRemove);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const bool isInput = i <= inputs;
        holdable =
            holdable && fileCanHold(parts[i]) && !(isInput && tidex::equalIgnoringCase(parts[i], "END"));
        (isInput ? record.inputHistory : record.outputHistory).push_back(parts[i]);
    }
    return record;
}

TIDEX_UNCOVERED std::string show(const Settings& r) {
    std::string out = std::to_string(r.stripHeader) + " " + std::to_string(r.removeLines) + " [" +
                      tidex::fuzz::describe(r.linesToRemove) + "] " + std::to_string(r.addExtraFace) +
                      " super " + std::to_string(r.superClean) + " in:";
    for (const auto& e : r.inputHistory) out += " [" + tidex::fuzz::describe(e) + "]";
    out += " out:";
    for (const auto& e : r.outputHistory) out += " [" + tidex::fuzz::describe(e) + "]";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tidex::fuzz::removeScratch();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    constexpr std::size_t kLimit = tidex::FieldReader::kMaxBytes;
    if (size >= 2 && (data[0] & 0xc0) == 0xc0 && size < kLimit - 64) {
        // Blanks, then a line end: one more empty field, so the file reads as it did.
        bytes.resize(kLimit - 65 + data[1] % 129, ' ');
        bytes += '\n';
    }
    const std::string path = tidex::fuzz::scratchFile("tx.ini");
    tidex::fuzz::writeFile(path, bytes);

    LoadResult loaded = tidex::loadSettings(path);
    FUZZ_CHECK(loaded.outcome != LoadResult::Outcome::Created, "an existing file was taken as missing");
    const bool tooLarge = bytes.size() > kLimit;
    FUZZ_CHECK(tooLarge == (loaded.outcome == LoadResult::Outcome::Failed &&
                            loaded.status.message().starts_with("is damaged: it holds more than")),
               std::to_string(bytes.size()) + " bytes: " + loaded.status.toString());
    if (loaded.outcome == LoadResult::Outcome::Failed)
        FUZZ_CHECK(!loaded.status.message().empty() && loaded.status.file() == path,
                   "unclear failure: " + loaded.status.toString());
    else
        for (auto state : {loaded.record.stripHeader, loaded.record.removeLines, loaded.record.addExtraFace})
            FUZZ_CHECK(state == 0 || state == 1, "a state other than 0 or 1");
    FUZZ_CHECK(tidex::fuzz::readFile(path) == bytes, "Load changed the file it read");

    bool holdable = false;
    const Settings record = recordFrom(data, size, holdable);
    const std::string saved = tidex::fuzz::scratchFile("saved.ini");
    tidex::Status s = tidex::saveSettings(saved, record);
    FUZZ_CHECK(s.ok(), s.toString());
    LoadResult back = tidex::loadSettings(saved);
    FUZZ_CHECK(back.outcome != LoadResult::Outcome::Created, "a saved file was taken as missing");
    if (holdable) {
        FUZZ_CHECK(back.outcome == LoadResult::Outcome::Read, back.status.toString());
        FUZZ_CHECK(back.record == record, "saved " + show(record) + "\n  loaded " + show(back.record));
    }
    std::vector<std::string> entries = tidex::fuzz::scratchEntries();
    // tx.ini, saved.ini and the tx2.ini the save wrote beside them.
    FUZZ_CHECK(entries.size() == 3, "a temporary file stayed behind");
    return 0;
}

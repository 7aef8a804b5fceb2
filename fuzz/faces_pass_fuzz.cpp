// SPDX-License-Identifier: MIT
// Super Clean on any file. The first byte chooses the closing face, whether an older output is
// there, and whether runs of faces are cleaned ahead in small blocks by several threads, which
// must give what one thread gives. Whatever the drawing, the pass either fails with a message
// naming the drawing and leaves every file as it was, or gives a data list of the three leading
// lines, ENTITIES, whole plain faces of exactly the twelve corner groups with number values, the
// closing lines, and writes exactly that list and one more EOF; the face count is the number of
// faces in it. Without the list, and with every face on the general reading, it gives the same.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cleaning/clean_pass.h"
#include "cleaning/read/number_text.h"
#include "fuzz/fuzz_support.h"

namespace {

using tidex::Status;

constexpr const char* kCornerCodes[12] = {"10", "20", "30", "11", "21", "31",
                                          "12", "22", "32", "13", "23", "33"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    tidex::CleanOptions options;
    options.superClean = true;
    options.addExtraFace = (data[0] & 1) != 0;
    const bool olderOutput = (data[0] & 2) != 0;
    // "Remove lines" and its text must make no difference.
    options.removeLines = (data[0] & 4) != 0;
    options.linesToRemove = (data[0] & 8) != 0 ? "abc" : "2";
    options.stripHeader = (data[0] & 16) != 0;
    // Arrays of a few thousand cells are quickly written; the limit keeps each run small.
    options.maxPlacedFaces = 20000;
    // Half the inputs are cleaned ahead in small blocks by several threads; others on one.
    const bool inBlocks = (data[0] & 32) != 0;
    options.threads = inBlocks ? 3 : 1;
    options.blockBytes = 16 + (data[0] >> 6) * 80;
    const std::string_view drawing(reinterpret_cast<const char*>(data) + 1, size - 1);

    tidex::fuzz::removeScratch();
    const std::string input = tidex::fuzz::scratchFile("drawing.dxf");
    const std::string output = tidex::fuzz::scratchFile("out.dxf");
    const std::string older = "0\r\nolder output\r\n";
    tidex::fuzz::writeFile(input, drawing);

    // What one thread gives, for the blocks to give the same.
    std::string oneStatus;
    std::uint64_t oneFaces = 0;
    std::string oneList;
    if (inBlocks) {
        tidex::CleanOptions one = options;
        one.threads = 1;
        tidex::DataList list;
        const std::string path = tidex::fuzz::scratchFile("one.dxf");
        const tidex::CleanResult r = tidex::runPass(one, input, path, &list);
        oneStatus = r.status.toString();
        oneFaces = r.faces;
        oneList = list.bytes();
        std::remove(path.c_str());
    }
    if (olderOutput) tidex::fuzz::writeFile(output, older);

    tidex::DataList list;
    const tidex::CleanResult result = tidex::runPass(options, input, output, &list);
    const Status& status = result.status;
    if (inBlocks) {
        FUZZ_CHECK(status.toString() == oneStatus,
                   "in blocks: " + status.toString() + ", one thread: " + oneStatus);
        FUZZ_CHECK(result.faces == oneFaces, "in blocks another face count than on one thread");
        FUZZ_CHECK(list.bytes() == oneList, "in blocks another list than on one thread");
    }
    std::vector<std::string> entries = tidex::fuzz::scratchEntries();
    std::sort(entries.begin(), entries.end());

    // Faces in writers' order are copied a chunk of lines at a time, into the writer's buffer where
    // it keeps no list: both give what the general reading gives.
    {
        const std::optional<std::string> kept = tidex::fuzz::readFile(output);
        for (const bool general : {true, false}) {
            tidex::CleanOptions other = options;
            other.generalFacesOnly = general;
            const std::string path = tidex::fuzz::scratchFile(general ? "general.dxf" : "copied.dxf");
            const tidex::CleanResult r = tidex::runPass(other, input, path);
            FUZZ_CHECK(r.status.toString() == status.toString() && r.faces == result.faces,
                       "another result without the list: " + r.status.toString());
            if (status.ok())
                FUZZ_CHECK(tidex::fuzz::readFile(path) == kept, "another output without the list");
            std::remove(path.c_str());
        }
    }

    if (!status.ok()) {
        FUZZ_CHECK(!status.message().empty() && status.file() == input,
                   "unclear failure: " + status.toString());
        FUZZ_CHECK(!result.outputReplaced, "a failed pass replaced the output");
        const std::vector<std::string> expected = olderOutput
                                                      ? std::vector<std::string>{"drawing.dxf", "out.dxf"}
                                                      : std::vector<std::string>{"drawing.dxf"};
        FUZZ_CHECK(entries == expected, "the folder holds other files than before: " + status.toString());
        if (olderOutput) FUZZ_CHECK(tidex::fuzz::readFile(output) == older, "the older output was changed");
        return 0;
    }

    FUZZ_CHECK((entries == std::vector<std::string>{"drawing.dxf", "out.dxf"}),
               "files other than the output");
    std::vector<std::string> lines;
    std::string bytes;
    for (std::size_t i = 0; i < list.size(); ++i) {
        lines.emplace_back(list.at(i));
        bytes += lines.back() + "\r\n";
    }
    FUZZ_CHECK(tidex::fuzz::readFile(output) == bytes + "EOF\r\n", "the output is not the list and EOF");
    const std::size_t closing = options.addExtraFace ? 6 : 4;
    FUZZ_CHECK(lines.size() >= 4 + closing && lines[3] == "ENTITIES",
               "no ENTITIES line after the leading three");
    std::vector<std::string> tail(lines.end() - static_cast<std::ptrdiff_t>(closing), lines.end());
    FUZZ_CHECK(
        tail == (options.addExtraFace ? std::vector<std::string>{"0", "3DFACE", "0", "ENDSEC", "0", "EOF"}
                                      : std::vector<std::string>{"0", "ENDSEC", "0", "EOF"}),
        "the list does not end with the closing lines");
    const std::size_t body = lines.size() - 4 - closing;
    FUZZ_CHECK(body % 26 == 0, "the faces are not whole");
    for (std::size_t at = 4; at < 4 + body; at += 26) {
        FUZZ_CHECK(lines[at] == "0" && lines[at + 1] == "3DFACE", "a face does not open with 0 and 3DFACE");
        for (std::size_t k = 0; k < 12; ++k) {
            FUZZ_CHECK(lines[at + 2 + 2 * k] == kCornerCodes[k], "a corner group out of its place");
            FUZZ_CHECK(tidex::isNumber(lines[at + 3 + 2 * k]), "a corner value that is no number");
        }
    }
    FUZZ_CHECK(result.faces == body / 26, "the face count is not the number of faces written");
    return 0;
}

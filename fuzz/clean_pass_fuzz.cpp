// SPDX-License-Identifier: MIT
// The whole cleaning pass on files, against the pass written out the slow way
// (tests/support/reference_pass.h) over the obvious line splitter (or, for a binary drawing, the obvious decoder). The first bytes choose the four
// options, whether the output is the input itself or replaces an older file, and whether a long
// leading comment pushes the drawing across the reader's block boundary or a binary sentinel makes
// the rest a binary drawing's groups, and whether the drawing is cleaned in small blocks by
// several threads, or read from a pipe (in order, by those threads too). Whatever the drawing, the pass either fails with a message and leaves
// every file as it was, or gives the expected data list ending 0, EOF and writes exactly that list
// and one more EOF; no temporary file stays behind.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "cleaning/clean_pass.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/reference_pass.h"

namespace {

using tidex::CleanOptions;
using tidex::test::ReferencePass;
using tidex::Status;

constexpr std::size_t kReaderBlock = 1u << 20;  // the reader's block size

const char* const kLinesTexts[] = {"32767", "-32768", "abc",   "2.5",    "40000", " 3 ",
                                   "+1",    "",       "32768", "-32769", "-1",    "0x2"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    CleanOptions options;
    options.stripHeader = (data[0] & 1) != 0;
    options.removeLines = (data[0] & 2) != 0;
    options.addExtraFace = (data[0] & 4) != 0;
    // In place with an older output means nothing: those bits choose a pipe for the input.
    const bool piped = (data[0] & 24) == 24;
    const bool inPlace = (data[0] & 24) == 8;
    const bool olderOutput = (data[0] & 16) != 0;
    const bool pushAcrossBlock = (data[0] & 0x60) == 0x60;  // one input in four
    const bool binary = (data[0] & 0x60) == 0x20;           // and one in four is binary groups
    if ((data[0] & 0x80) != 0) {
        // Half the inputs are cleaned in small blocks by several threads.
        options.threads = 3;
        options.blockBytes = 16 + data[2] % 240;
    }
    std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
    if (data[1] < 200) {
        options.linesToRemove = std::to_string(data[1] % 12 - 2);
    } else if (data[1] < 240) {
        options.linesToRemove = kLinesTexts[data[1] % std::size(kLinesTexts)];
    } else {
        std::size_t n = std::min<std::size_t>(data[1] % 8, rest.size());
        options.linesToRemove = std::string(rest.substr(0, n));
        rest.remove_prefix(n);
    }

    std::string drawing;
    if (binary) drawing = tidex::fuzz::kBinarySentinel;
    if (pushAcrossBlock) {
        // A leading comment group is skipped, so the drawing itself starts just before the block ends.
        std::size_t offset = std::size_t{data[2]} * 16;
        drawing = "999\n";
        drawing.append(kReaderBlock - offset - drawing.size() - 1, 'c');
        drawing += '\n';
    }
    drawing += rest;

    tidex::fuzz::removeScratch();
    const std::string input = tidex::fuzz::scratchFile("drawing.dxf");
    const std::string output = inPlace ? input : tidex::fuzz::scratchFile("out.dxf");
    const std::string older = "0\r\nolder output\r\n";
    tidex::fuzz::writeFile(input, drawing);
    if (olderOutput && !inPlace) tidex::fuzz::writeFile(output, older);
    std::vector<std::string> entriesBefore = tidex::fuzz::scratchEntries();
    std::sort(entriesBefore.begin(), entriesBefore.end());

    tidex::DataList list;
    tidex::CleanResult result;
    std::string named = input;
    if (piped) {
        // A thread writes the drawing into a pipe that the pass opens by name; a pass that fails
        // reads no further, and its writer stops.
        std::signal(SIGPIPE, SIG_IGN);
        int fds[2];
        FUZZ_CHECK(::pipe2(fds, O_CLOEXEC) == 0, "no pipe");
        std::thread writer([&drawing, fd = fds[1]] {
            for (std::size_t done = 0; done < drawing.size();) {
                const ssize_t n = ::write(fd, drawing.data() + done, drawing.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
        named = "/dev/fd/" + std::to_string(fds[0]);
        result = tidex::runPass(options, named, output, &list);
        ::close(fds[0]);
        writer.join();
    } else {
        result = tidex::runPass(options, input, output, &list);
    }
    const Status& status = result.status;
    const std::string faces = std::to_string(result.faces);

    std::vector<std::string> entriesAfter = tidex::fuzz::scratchEntries();
    std::sort(entriesAfter.begin(), entriesAfter.end());
    if (status.ok() && !inPlace && !olderOutput) entriesBefore.push_back("out.dxf");
    std::sort(entriesBefore.begin(), entriesBefore.end());
    FUZZ_CHECK(entriesAfter == entriesBefore,
               "the folder holds other files than before: " + status.toString());

    tidex::test::ReferenceResult want;
    if (tidex::fuzz::startsAsBinaryDrawing(drawing)) {
        tidex::fuzz::BinaryLines lines = tidex::fuzz::referenceBinaryLines(drawing);
        want = ReferencePass(options, std::move(lines.lines), lines.failure).run();
    } else {
        want = ReferencePass(options, tidex::fuzz::referenceLines(drawing)).run();
    }

    if (!status.ok()) {
        FUZZ_CHECK(!want.ok, "the pass failed where it should not: " + status.toString());
        FUZZ_CHECK(status.kind() == want.kind,
                   "failed for another reason than expected: " + status.toString());
        FUZZ_CHECK(!status.message().empty() && status.file() == named,
                   "unclear failure: " + status.toString());
        FUZZ_CHECK(tidex::fuzz::readFile(input) == drawing, "a failed pass changed its input");
        if (!inPlace) {
            auto now = tidex::fuzz::readFile(output);
            FUZZ_CHECK(olderOutput ? now == older : !now, "a failed pass changed its output");
        }
        return 0;
    }

    FUZZ_CHECK(want.ok, "the pass succeeded where it should fail");
    FUZZ_CHECK(faces == std::to_string(want.faces),
               "face count " + faces + ", expected " + std::to_string(want.faces));
    FUZZ_CHECK(result.notes.polylines == want.notes.polylines && result.notes.meshes == want.notes.meshes &&
                   result.notes.inserts == want.notes.inserts,
               "the POLYLINE, MESH and INSERT counts differ from the expected ones");
    FUZZ_CHECK(list.size() == want.list.size(), "data list of " + std::to_string(list.size()) +
                                                    " lines, expected " + std::to_string(want.list.size()));
    FUZZ_CHECK(list.size() >= 5 && list.at(list.size() - 2) == "0" && list.at(list.size() - 1) == "EOF",
               "the data list does not end with 0, EOF");
    std::string joined;
    for (std::size_t i = 0; i < list.size(); ++i) {
        FUZZ_CHECK(list.at(i) == want.list[i], "data list line " + std::to_string(i) + " is \"" +
                                                   tidex::fuzz::describe(list.at(i)) + "\", expected \"" +
                                                   tidex::fuzz::describe(want.list[i]) + "\"");
        joined.append(list.at(i));
        joined.append("\r\n");
    }
    FUZZ_CHECK(joined == list.bytes(), "the data list's bytes differ from its lines");
    FUZZ_CHECK(tidex::fuzz::readFile(output) == std::string(list.bytes()) + "EOF\r\n",
               "the output is not the data list and one more EOF");
    if (!inPlace) FUZZ_CHECK(tidex::fuzz::readFile(input) == drawing, "the pass changed its input");
    return 0;
}

// SPDX-License-Identifier: MIT
#pragma once

// The room output/: the kept lines out to a file that is never left half written, to standard
// output, and to the list the window shows. It knows no pass; this is what a pass
// writes to.

#include <memory>
#include <string>

#include "cleaning/output/data_list.h"
#include "cleaning/output/safe_output.h"
#include "cleaning/status.h"
#include "cleaning/output/stream_writer.h"

namespace tidex {

// The output of one pass: the kept lines stream into the temporary file beside the target (or
// into standard output) while the input is read, and the list, when there is one, becomes a view
// of the written bytes. What the user sees is what they would see had the whole result been kept
// first and written after:
//   - a failure of the output is reported only once the whole input has been read, so that a
//     fault of the drawing is reported first; until then the lines go on into nowhere, or, for a
//     list, into a temporary file elsewhere, so that the list still shows the whole result;
//   - a failure of the input leaves every file as it was, and the list shows the lines so far.
class PassOutput {
  public:
    // Opens the output; the pass calls it once its input is open (they may be the same file).
    // standardOutput writes to standard output instead of the file `path`, with no temporary
    // file: a pipe cannot be taken back. list, when given, is emptied and shows the lines.
    PassOutput(const std::string& path, bool standardOutput, DataList* list);
    PassOutput(const PassOutput&) = delete;
    PassOutput& operator=(const PassOutput&) = delete;
    ~PassOutput();

    StreamWriter& lines() { return *writer_; }
    // The output will be about this many bytes (the input's size, say): the target's file gets
    // its room at once. A hint; nothing fails when the room cannot be had.
    void expect(std::uint64_t bytes);
    // The list ends with the lines appended so far; what comes after is written only.
    void endList();
    // The whole input was read: writes the rest, syncs and gives the file the target's name. The
    // first failure of the output, if any.
    Status commit();
    // The input failed: nothing is replaced and no temporary file stays.
    void abandon();

  private:
    void show(const StreamWriter::Outcome& done);
    void trimRoom();

    std::string path_;
    bool standardOutput_;
    DataList* list_;
    SafeOutputFile file_;
    Status openStatus_;
    int viewFd_ = -1;       // the list's own handle on the temporary file beside the target
    int elsewhereFd_ = -1;  // the temporary file elsewhere, when the target's folder failed
    std::unique_ptr<StreamWriter> writer_;
    bool preallocated_ = false;  // the target's file may have room allocated past its end
    bool listEnded_ = false;
    std::uint64_t listBytes_ = 0;
    std::size_t listLines_ = 0;
    bool done_ = false;
};

}  // namespace tidex

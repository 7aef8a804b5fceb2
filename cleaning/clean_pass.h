#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cleaning/clean_hooks.h"
#include "cleaning/data_list.h"
#include "cleaning/status.h"

namespace tidex {

// The four options of one cleaning, as the window's controls hold them.
struct CleanOptions {
    bool stripHeader = false;         // "Strip Header"
    bool removeLines = false;         // "Remove lines"
    std::string linesToRemove = "0";  // the "# lines" box, converted only at a 3DFACE
    bool addExtraFace = true;         // "Add xtra 3DFACE"
    // "Super Clean": only the faces of model space, each as a plain 3DFACE; "Remove lines", the
    // "# lines" text and "Strip Header" are then not used.
    bool superClean = false;
    // The most faces the INSERTs of one drawing may place in a Super Clean; a few bytes of a
    // drawing can ask for more than any disk holds.
    std::uint64_t maxPlacedFaces = 100'000'000;
};

// What one cleaning did. After a failure the list shows how far the pass came: as it was when
// the input could not be opened (started is false), emptied and partly filled when the input
// ended early, the whole new result when only the output failed.
struct CleanResult {
    Status status;
    bool started = false;         // the input was opened, so the list was emptied and refilled
    bool counted = false;         // the whole input was read: faces is the number to show
    std::uint64_t faces = 0;      // the 3DFACEs met
    bool outputReplaced = false;  // the output file now holds the new result
};

// The command line's "-": standard input as the input, standard output as the output. The
// window never asks for them, so a box holding "-" names a file called "-".
struct StandardStreams {
    bool input = false;
    bool output = false;
};

// The "# lines" text as a number: a whole number from -32768 to 32767, blanks around it and a
// sign allowed; nothing otherwise.
std::optional<int> parseLinesToRemove(std::string_view text);

// One cleaning: reads the drawing at inputPath, keeps its three leading lines and its ENTITIES
// section (dropping the chosen number of lines after every 3DFACE, and closing the section with an
// empty 3DFACE if asked), counts the 3DFACEs met, and writes the kept lines and a last "EOF" line
// to outputPath. The lines are written as they are found, into a temporary file that replaces
// outputPath only once it is complete; memory stays the same for a drawing of any size.
//
// With superClean the section is made of the drawing's faces instead (faces_pass.h), and the
// count is that of the faces written.
//
// list, when given, shows the kept lines, for a caller that shows them: a view of the written
// file. streams names standard input or output instead of a path (the path is then ignored);
// standard output cannot be taken back, so a failure may leave part of the result there, and
// the list stays empty.
CleanResult runPass(const CleanOptions& options, const std::string& inputPath, const std::string& outputPath,
                    DataList* list = nullptr, const CleanHooks& hooks = {}, StandardStreams streams = {});

}  // namespace tidex

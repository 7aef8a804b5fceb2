#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // Only a regular file is read: a pipe, socket or device is refused at once, never waited
    // for. The window asks for it, since a pipe that nobody writes to would hold it for good; the
    // command line reads pipes.
    bool regularInputOnly = false;
};

// What one cleaning did. After a failure the list shows how far the pass came: as it was when
// the input could not be opened (started is false), emptied and partly filled when the input
// ended early, the whole new result when only the output failed.
struct CleanResult {
    // What a successful cleaning met but did not write, for a hint beside the face count; all
    // zero when there is nothing to say.
    struct Notes {
        // Super Clean: polyface face records that name a vertex the mesh lacks (or no vertex
        // number in range), left out while the mesh's other faces are written; the first one's line.
        std::uint64_t badFaceRecords = 0;
        std::uint64_t firstBadFaceRecordLine = 0;
        // The ordinary cleaning: entities in the section whose faces only Super Clean writes.
        std::uint64_t polylines = 0;
        std::uint64_t meshes = 0;
        std::uint64_t inserts = 0;
    };
    Status status;
    bool started = false;         // the input was opened, so the list was emptied and refilled
    bool counted = false;         // the whole input was read: faces is the number to show
    std::uint64_t faces = 0;      // the 3DFACEs met
    bool outputReplaced = false;  // the output file now holds the new result
    Notes notes;
};

// The hints of a cleaning's notes as lines for the user, each naming the drawing (shown as
// Status names files) and, where one applies, the line: "drawing.dxf:142: left out 1 polyface
// face record that names missing vertices". superCleanName is how the front end calls Super
// Clean ("--super-clean", "Super Clean"). None when there is nothing to say.
std::vector<std::string> noteLines(const CleanResult::Notes& notes, const std::string& path,
                                   std::string_view superCleanName);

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

// True when the output names the very file of the input, by whatever path: the same name, another
// path to it, a hard link, a symbolic link either way (the device and inode are compared). Such a
// cleaning replaces the drawing with its cleaned version, which a front end lets happen only when
// the user has asked for it. An output that does not exist yet, an input that cannot be found,
// and standard input or output are never the same file.
bool outputIsInput(const std::string& inputPath, const std::string& outputPath, StandardStreams streams = {});

}  // namespace tidex

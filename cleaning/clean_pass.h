#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cleaning/data_list.h"
#include "cleaning/status.h"

namespace tidex {

// The four options of one cleaning, as the window's controls hold them.
struct CleanOptions {
    bool stripHeader = false;         // "Strip Header"
    bool removeLines = false;         // "Remove lines"
    std::string linesToRemove = "0";  // the "# lines" box, converted only at a 3DFACE
    bool addExtraFace = true;         // "Add xtra 3DFACE"
};

// The "# lines" text as a number: a whole number from -32768 to 32767, blanks around it and a
// sign allowed; nothing otherwise.
std::optional<int> parseLinesToRemove(std::string_view text);

// One cleaning: reads the drawing at inputPath, keeps its three leading lines and its ENTITIES
// section (dropping the chosen number of lines after every 3DFACE, and closing the section with an
// empty 3DFACE if asked), fills list with the kept lines and faceCountText with the number of
// 3DFACEs met, closes the input, then writes list and a last "EOF" line to outputPath.
//
// list and faceCountText change as the pass goes, so after a failure they show how far it came:
// unchanged when the input could not be opened, emptied and partly filled when the input ended
// early, the whole new result when only the output failed. The output file is replaced only by
// a complete new one.
Status runPass(const CleanOptions& options, const std::string& inputPath, const std::string& outputPath,
               DataList& list, std::string& faceCountText);

}  // namespace tidex

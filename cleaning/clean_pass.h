// SPDX-License-Identifier: MIT
#pragma once

// The door to the core: one cleaning from a drawing on disk (or standard input) to a complete
// output file (or standard output). Below it, read/ turns bytes into lines and pairs, passes/
// chooses what to keep, and output/ writes it; a front end includes only the headers here.

#include <cstdint>
#include <string>
#include <vector>

#include "cleaning/clean_hooks.h"
#include "cleaning/clean_options.h"
#include "cleaning/output/data_list.h"
#include "cleaning/status.h"

namespace tidex {

// One cleaning: reads the drawing at inputPath, keeps its three leading lines and its ENTITIES
// section (dropping the chosen number of lines after every 3DFACE, and closing the section with an
// empty 3DFACE if asked), counts the 3DFACEs met, and writes the kept lines and a last "EOF" line
// to outputPath. The lines are written as they are found, into a temporary file that replaces
// outputPath only once it is complete; memory stays the same for a drawing of any size.
//
// With superClean the section is made of the drawing's faces instead (passes/faces_pass.h), and the
// count is that of the faces written.
//
// list, when given, shows the kept lines, for a caller that shows them: a view of the written
// file. streams names standard input or output instead of a path (the path is then ignored);
// standard output cannot be taken back, so a failure may leave part of the result there, and
// the list stays empty.
CleanResult runPass(const CleanOptions& options, const std::string& inputPath, const std::string& outputPath,
                    DataList* list = nullptr, const CleanHooks& hooks = {}, StandardStreams streams = {});

// A layer of a drawing and the faces Super Clean would write on it.
struct LayerFaces {
    std::string name;  // as the drawing first spells it
    std::uint64_t faces = 0;
};
struct DrawingLayers {
    Status status;
    std::vector<LayerFaces> layers;
};

// The layers of the drawing at inputPath, for a user to choose from: those of its LAYER table
// and those its entities name, in the order met (layer "0" first, when the drawing has it), each
// with the faces a Super Clean would write on it, a block's entity on layer "0" counted on the
// layer of the INSERT that places it. Reads the drawing as Super Clean does and writes nothing;
// fails as a Super Clean of it would, with the same message.
DrawingLayers layersOfDrawing(const std::string& inputPath, const CleanHooks& hooks = {});

// True when the output names the very file of the input, by whatever path: the same name, another
// path to it, a hard link, a symbolic link either way (the device and inode are compared). Such a
// cleaning replaces the drawing with its cleaned version, which a front end lets happen only when
// the user has asked for it. An output that does not exist yet, an input that cannot be found,
// and standard input or output are never the same file.
bool outputIsInput(const std::string& inputPath, const std::string& outputPath, StandardStreams streams = {});

}  // namespace tidex

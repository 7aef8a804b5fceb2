// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "cleaning/clean_options.h"
#include "cleaning/passes/block_table.h"  // kMaxBlockNesting
#include "cleaning/passes/layer_filter.h"
#include "cleaning/passes/leading_lines.h"
#include "cleaning/read/line_reader.h"
#include "cleaning/status.h"
#include "cleaning/output/stream_writer.h"

namespace tidex {

class FaceSegments;

// The faces-only cleaning ("Super Clean"). Reads the drawing after its three leading lines as
// group-code / value pairs and writes every face of its model space as a plain 3DFACE of exactly
// the twelve corner groups, in the order the drawing has them: 3DFACEs, polyface and polygon
// meshes, MESH entities, and the faces of blocks placed by INSERTs (moved, scaled, rotated,
// arrayed and nested), all in world coordinates. Values no transform touched are copied as the
// drawing wrote them; computed ones are written by formatNumber(). Entities in paper space and
// blocks nothing places are left out, and so is everything else. Then closes the section: an
// empty 3DFACE when addExtraFace is set, and the ENDSEC.
//
// leading holds the second and third of the leading lines: the value of the first pair (SECTION)
// and the group code of the next one, whose value the reader reads next. The pass writes its
// whole frame: ENTITIES after the leading lines, the faces, the section's end and 0 / EOF. It
// returns the number of faces written. A polyface face record that names a vertex its mesh
// lacks, or whose index is no whole number, is no face: the rest is written, and notes receives
// how many records were left out and the line of the first (a block's once, if model space places
// it). A drawing whose INSERTs would place more than maxPlacedFaces faces fails, saying how many,
// before they are written. A drawing that is bad for this reading fails the pass (PassFailure)
// with the line where it is bad; out (the writer of the pass's output) then holds how far the
// pass came.
//
// layers, when given, writes only the faces its layers let through (an entity of a block on layer
// "0" is on the layer of the INSERT placing it, level by level) and learns every layer the drawing
// names, in its LAYER table and its entities' group 8.
//
// generalFacesOnly reads every 3DFACE through the general reading, also those whose groups come in
// the order writers use, which are otherwise copied a chunk of lines at a time: for the tests that
// hold both ways to the same output.
// segments, when given (and no layers), are the runs of simple entities other threads cleaned
// ahead, taken where the reading meets them in model space (see FaceSegments).
std::uint64_t writeModelFaces(LineReader& reader, const LeadingLines& leading, bool addExtraFace,
                              std::uint64_t maxPlacedFaces, StreamWriter& out, CleanResult::Notes& notes,
                              LayerFilter* layers = nullptr, bool generalFacesOnly = false,
                              FaceSegments* segments = nullptr);

}  // namespace tidex

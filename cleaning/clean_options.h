// SPDX-License-Identifier: MIT
#pragma once

// What a front end hands the core and gets back for one cleaning: the options as the window's
// controls hold them, the result with its notes, and the names of the standard streams. Plain
// values only; clean_pass.h runs the cleaning.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cleaning/status.h"

namespace tidex {

// What the messages call the standard streams, when a pass reads or writes them.
inline constexpr const char* kStandardInputName = "(standard input)";
inline constexpr const char* kStandardOutputName = "(standard output)";

// Which layers' faces a Super Clean writes. A layer passes when it matches one of include (or
// include is empty) and none of exclude. A pattern is a layer name in which "*" stands for any run
// of characters and "?" for any one, and no other character is special; names and patterns compare
// ignoring the case of ASCII letters, as drawings' layer names do. With wholeNames the patterns are
// plain names: a window's choice of listed layers, whose names may hold "*" or "?" themselves.
struct LayerPatterns {
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    bool wholeNames = false;
    bool any() const { return !include.empty() || !exclude.empty(); }
};

// A comma-separated list of layer patterns, as the command line takes it; nothing when the list
// is empty or holds an empty pattern ("A,,B", "A,").
std::optional<std::vector<std::string>> parseLayerPatterns(std::string_view list);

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
    // Super Clean writes only the faces of these layers; an entity of a block on layer "0" is on
    // the layer of the INSERT that places it.
    LayerPatterns layers;
    // The threads that clean a large drawing's blocks at once: 0 for one per processor this
    // process may run on (up to a few), 1 to read it from start to end on one thread.
    unsigned threads = 0;
    // The size of those blocks, 0 for the usual one: small blocks are for tests.
    std::size_t blockBytes = 0;
    // Super Clean reads every 3DFACE through its general reading, never copying those in writers'
    // own order a chunk of lines at a time: for the tests that hold both to the same output. No
    // front end sets it.
    bool generalFacesOnly = false;
};

// What one cleaning did. After a failure the list shows how far the pass came: as it was when
// the input could not be opened (started is false), emptied and partly filled when the input
// ended early, the whole new result when only the output failed.
struct CleanResult {
    // What a successful cleaning met but did not write, for a hint beside the face count; all
    // zero (and empty) when there is nothing to say.
    struct Notes {
        // Super Clean: polyface face records that name a vertex the mesh lacks (or no vertex
        // number in range), left out while the mesh's other faces are written; the first one's line.
        std::uint64_t badFaceRecords = 0;
        std::uint64_t firstBadFaceRecordLine = 0;
        // Super Clean: what holds surfaces that it does not write, by kind; said in one line.
        // Super Clean: what holds surfaces but is not written, besides the solid bodies below.
        struct LeftOut {
            std::uint64_t proxyEntities = 0;  // ACAD_PROXY_ENTITY, whose faces only its program knows
            std::uint64_t widePolylines = 0;  // 2D polylines with a width: filled bands

            void add(const LeftOut& other) {
                proxyEntities += other.proxyEntities;
                widePolylines += other.widePolylines;
            }
            bool empty() const { return proxyEntities == 0 && widePolylines == 0; }
        };
        LeftOut leftOut;
        // The ordinary cleaning: entities in the section whose faces only Super Clean writes.
        std::uint64_t polylines = 0;
        std::uint64_t meshes = 0;
        std::uint64_t inserts = 0;
        // Super Clean: the solid modeller's bodies (3DSOLID, REGION, BODY, the surfaces) whose
        // faces were not all written, one entry per entity kind in the order first met.
        struct BodiesLeftOut {
            std::string kind;                // the entity's type, as "3DSOLID"
            std::uint64_t curvedFaces = 0;   // faces on curved surfaces or with curved edges
            std::uint64_t curvedBodies = 0;  // the bodies holding them, whose flat faces are written
            std::uint64_t unreadable = 0;    // bodies whose data cannot be read, left out whole
            std::string firstReason;         // why the first of those cannot be read
            std::uint64_t missing = 0;       // bodies whose data the ACDSDATA section lacks
        };
        std::vector<BodiesLeftOut> bodies;
        // Super Clean with a layer choice: the patterns that match no layer the drawing has (its
        // LAYER table's and those its entities name), in the order given.
        std::vector<std::string> unmatchedLayerPatterns;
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

}  // namespace tidex

// SPDX-License-Identifier: MIT
#include "cleaning/clean_pass.h"

#include <cerrno>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cleaning/output/pass_output.h"
#include "cleaning/passes/entities_blocks.h"
#include "cleaning/passes/entities_pass.h"
#include "cleaning/passes/faces_blocks.h"
#include "cleaning/passes/faces_pass.h"
#include "cleaning/passes/layer_filter.h"
#include "cleaning/passes/leading_lines.h"
#include "cleaning/passes/pass_failure.h"
#include "cleaning/read/line_reader.h"

namespace tidex {

CleanResult runPass(const CleanOptions& options, const std::string& inputPath, const std::string& outputPath,
                    DataList* list, const CleanHooks& hooks, StandardStreams streams) {
    CleanResult result;
    LineReader reader;
    if (Status s = streams.input ? reader.open(STDIN_FILENO, kStandardInputName, &hooks)
                                 : reader.open(inputPath, &hooks, options.regularInputOnly);
        !s.ok()) {
        result.status = s;
        return result;
    }
    result.started = true;
    try {
        // The output is opened beside the target while the input is still open: the input is
        // read to its end before the new file takes the target's name, so they may be the same.
        PassOutput out(streams.output ? kStandardOutputName : outputPath, streams.output, list);
        // The output is about as large as the input.
        out.expect(reader.size());
        try {
            const LeadingLines leading = copyLeadingLines(reader, out.lines());
            std::unique_ptr<LayerFilter> layers;
            if (options.superClean && options.layers.any())
                layers = std::make_unique<LayerFilter>(options.layers);
            if (options.superClean) {
                // The layers' choice is read on one thread.
                std::unique_ptr<FaceSegments> segments;
                if (!layers) segments = FaceSegments::forDrawing(options, reader);
                result.faces = writeModelFaces(reader, leading, options.addExtraFace, options.maxPlacedFaces,
                                               out.lines(), result.notes, layers.get(), options.generalFacesOnly,
                                               segments.get());
            } else if (!copyEntitiesSectionsInBlocks(options, leading, reader, out.lines(), result.notes,
                                                     result.faces))
                result.faces = copyEntitiesSections(options, leading, reader, out.lines(), result.notes);
            if (layers) result.notes.unmatchedLayerPatterns = layers->unmatchedPatterns();
            // A drawing rewritten during the reading gave lines of two drawings: the old output stays.
            if (Status s = reader.unchanged(); !s.ok()) failPass(s);
        } catch (const PassFailure& failure) {
            out.abandon();
            result.status = failure.status;
            return result;
        } catch (const std::bad_alloc&) {
            out.abandon();
            result.status = Status::error(Status::Kind::OutOfMemory, reader.path(), reader.lineNumber() + 1,
                                          "not enough memory to clean this drawing");
            return result;
        }
        result.counted = true;
        out.endList();
        // The file ends with one more EOF than the list.
        out.lines().append("EOF");
        reader.close();
        result.status = out.commit();
        result.outputReplaced = result.status.ok();
    } catch (const std::bad_alloc&) {
        // Not even the writer's buffers could be had.
        if (list != nullptr) list->clear();
        result.status = Status::error(Status::Kind::OutOfMemory, reader.path(),
                                      "not enough memory to clean this drawing");
    }
    return result;
}

DrawingLayers layersOfDrawing(const std::string& inputPath, const CleanHooks& hooks) {
    DrawingLayers result;
    LineReader reader;
    if (Status s = reader.open(inputPath, &hooks); !s.ok()) {
        result.status = s;
        return result;
    }
    // The pass writes its frame and nothing else; it goes nowhere.
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink < 0) {
        result.status =
            Status::error(Status::Kind::OpenOutput, "/dev/null", "cannot be opened: " + systemReason(errno));
        return result;
    }
    try {
        StreamWriter out(sink, {.direct = false, .sync = false});
        LayerFilter layers({}, true);
        try {
            const LeadingLines leading = copyLeadingLines(reader, out);
            CleanResult::Notes notes;
            (void)writeModelFaces(reader, leading, false, CleanOptions().maxPlacedFaces, out, notes, &layers);
        } catch (const PassFailure& failure) {
            result.status = failure.status;
        }
        if (result.status.ok()) {
            (void)out.finish();
            for (const LayerFilter::Layer& l : layers.layersMet()) result.layers.push_back({l.name, l.faces});
        } else {
            out.drop();
        }
    } catch (const std::bad_alloc&) {
        result.layers.clear();
        result.status = Status::error(Status::Kind::OutOfMemory, reader.path(),
                                      "not enough memory to read the layers of this drawing");
    }
    ::close(sink);
    return result;
}

bool outputIsInput(const std::string& inputPath, const std::string& outputPath, StandardStreams streams) {
    if (streams.input || streams.output) return false;
    struct stat in {};
    struct stat out {};
    if (::stat(inputPath.c_str(), &in) != 0 || ::stat(outputPath.c_str(), &out) != 0) return false;
    return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

}  // namespace tidex

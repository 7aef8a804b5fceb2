// SPDX-License-Identifier: MIT
#include "cleaning/passes/faces_pass.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cleaning/passes/acis_entities.h"
#include "cleaning/passes/block_table.h"
#include "cleaning/passes/corner_store.h"
#include "cleaning/passes/extrusion_faces.h"
#include "cleaning/passes/face_writer.h"
#include "cleaning/passes/faces_blocks.h"
#include "cleaning/passes/geometry.h"
#include "cleaning/passes/pass_failure.h"
#include "cleaning/passes/plain_faces.h"
#include "cleaning/read/group_reader.h"
#include "cleaning/read/line_scan.h"
#include "cleaning/passes/mesh_faces.h"
#include "cleaning/read/number_text.h"
#include "cleaning/read/plain_number.h"
#include "cleaning/read/text_compare.h"

namespace tidex {
namespace {

enum class Kind : std::uint8_t {
    Other,
    Face,
    Polyline,
    Vertex,
    Mesh,
    Insert,
    Block,
    Endblk,
    Solid,  // SOLID and TRACE
    Line,
    Arc,
    Circle,
    LwPolyline,
    Proxy,
    Body,  // the solid modeller's bodies
};

// The value of a group the pass keeps for later, copied out of the reader's block, with the
// readable bytes after it that appendPadded() may load.
struct Slot {
    static constexpr std::size_t kInline = 2 * StreamWriter::kReadAhead;
    static_assert(LineReader::kReadAhead >= StreamWriter::kReadAhead);
    char text[kInline];
    std::size_t size = 0;
    std::string longText;  // a value longer than kInline, followed by kReadAhead bytes

    // A line from the reader has kReadAhead readable bytes from its start, so values up to
    // twice that are copied with fixed-size moves, as the writer copies its lines.
    [[gnu::always_inline]] void set(std::string_view v) {
        size = v.size();
        constexpr std::size_t k = StreamWriter::kReadAhead;
        if (size <= k) {
            std::memcpy(text, v.data(), k);
        } else if (size <= kInline) {
            std::memcpy(text, v.data(), k);
            std::memcpy(text + size - k, v.data() + size - k, k);
        } else {
            longText.assign(v);
            longText.append(k, '\0');
        }
    }
    std::string_view view() const { return {size <= kInline ? text : longText.data(), size}; }
};

// A corner's value: a plain number, or anything else isNumber() takes.
inline bool isCoordinate(std::string_view t) {
    return isPlainNumber(t) || isNumber(t);
}

// The entity being read, with the groups the pass needs of it.
struct Entity {
    Kind kind = Kind::Other;
    std::uint64_t line = 0;
    bool paper = false;
    std::uint32_t layer = LayerFilter::kLayerZero;  // read only with a layer filter
    // The corner groups 10 to 33 by axis and corner (x of corner 0 at 0, y at 4, z at 8), and which
    // of them the entity has; a VERTEX and a MESH vertex use corner 0.
    Slot slots[12];
    std::uint16_t present = 0;
    std::int64_t flags = 0;
    std::int64_t m = 0, n = 0;             // POLYLINE 71 and 72
    std::array<std::int64_t, 4> record{};  // VERTEX 71 to 74
    Status recordError;                    // the first of 71 to 74 that is no whole number
    Insert insert;                         // INSERT
    std::string blockName;                 // BLOCK 2 (or 3)
    bool blockNamed = false;               // a 2 group gave the name
    Vec3 base;                             // BLOCK
    // MESH: the vertex count (-1 until given), where its vertices start in the store, the face
    // list still to read, and whether the groups read are the mesh's own (not the entity's).
    std::int64_t meshVertices = -1;
    std::uint32_t meshBase = 0;
    std::int64_t faceListLeft = 0;
    bool faceListSeen = false;
    bool meshData = true;
    std::vector<std::int64_t> faceList;
    // SOLID, TRACE, LINE, ARC, CIRCLE, LWPOLYLINE, and the POLYLINE and VERTEX of a 2D polyline:
    // the values of their geometry, which give faces only with a thickness (SOLID and TRACE always).
    // Corners 10 to 13 (a LINE's start and end, a centre), read from the slots where they give faces.
    std::array<Vec3, 4> points{};
    double thickness = 0;          // 39
    Vec3 extrusion{0, 0, 1};       // 210, 220, 230
    double radius = 0;             // 40
    double startAngle = 0;         // 50
    double endAngle = 0;           // 51
    double elevation = 0;          // 38; a POLYLINE's 30
    bool elevationGiven = false;
    double bulge = 0;                      // VERTEX 42
    bool wide = false;                     // a width (40, 41, 43) that is not 0
    std::vector<PolylineVertex> vertices;  // LWPOLYLINE
    Status valueError;                     // the first of these values that is no number
};

struct Polyline {
    enum class Mode : std::uint8_t { Ignore, Polyface, Mesh, Line2D };
    bool active = false;
    Mode mode = Mode::Ignore;
    std::int64_t flags = 0;
    std::int64_t m = 0, n = 0;
    std::uint64_t line = 0;
    std::uint32_t layer = LayerFilter::kLayerZero;  // the POLYLINE's, not its VERTEX entities'
    std::uint32_t base = 0;  // the first vertex in the store
    std::vector<std::array<std::int64_t, 4>> records;
    std::vector<std::uint64_t> recordLines;
    // A 2D polyline: its thickness, plane, width and (with a thickness) its vertices.
    double thickness = 0;
    double elevation = 0;
    Vec3 extrusion{0, 0, 1};
    bool wide = false;
    std::vector<PolylineVertex> vertices;
    Status valueError;
};

// The kinds that give faces only in some cases, or are only counted: looked up apart, after the
// others, so that the look-up of a 3DFACE stays as short as it was.
[[gnu::noinline]] Kind flatKindOf(std::string_view type) {
    char lower[17];
    if (type.size() > sizeof lower) return Kind::Other;
    for (std::size_t i = 0; i < type.size(); ++i) lower[i] = asciiLower(type[i]);
    const std::string_view name(lower, type.size());
    if (name == "line") return Kind::Line;
    if (name == "arc") return Kind::Arc;
    if (name == "circle") return Kind::Circle;
    if (name == "solid" || name == "trace") return Kind::Solid;
    if (name == "lwpolyline") return Kind::LwPolyline;
    if (name == "acad_proxy_entity") return Kind::Proxy;
    return Kind::Other;
}

// Flattened: the compare of a few bytes is cheaper inline than as a call, at every entity.
[[gnu::flatten]] Kind kindOf(std::string_view type) {
    switch (type.size()) {
        case 4:
            if (equalIgnoringCase(type, "mesh")) return Kind::Mesh;
            break;
        case 5:
            if (equalIgnoringCase(type, "block")) return Kind::Block;
            break;
        case 6:
            if (equalIgnoringCase(type, "3dface")) return Kind::Face;
            if (equalIgnoringCase(type, "vertex")) return Kind::Vertex;
            if (equalIgnoringCase(type, "insert")) return Kind::Insert;
            if (equalIgnoringCase(type, "endblk")) return Kind::Endblk;
            break;
        case 8:
            if (equalIgnoringCase(type, "polyline")) return Kind::Polyline;
            break;
        default:
            break;
    }
    return isAcisBodyType(type) ? Kind::Body : flatKindOf(type);
}

class FacesPass {
  public:
    FacesPass(LineReader& reader, StreamWriter& out, bool addExtraFace, std::uint64_t maxPlacedFaces,
              LayerFilter* layers, bool plainFaces, FaceSegments* segments)
        : reader_(reader),
          segments_(segments),
          groups_(reader),
          out_(out),
          addExtraFace_(addExtraFace),
          plainFaces_(plainFaces),
          layers_(layers),
          writer_(out),
          blocks_(writer_, groups_.path(), maxPlacedFaces, notes_, layers),
          acis_(notes_) {
        // Holding model space back until its blocks are read would hold as much of it as comes
        // after the first INSERT; a file that can be read again is read again instead. The same
        // way counts the INSERTs before they place more faces than the drawing has bytes (a face
        // is about a hundred), so that a drawing over the limit is refused before they are written.
        if (reader.canRewind()) blocks_.allowLookAhead(reader.size() / 100);
    }

    void run(std::string_view firstValue, std::string_view codeText) {
        out_.append("ENTITIES");
        // The leading lines were the pair 0 / SECTION (as a rule) and the group code of the next.
        readSections(equalIgnoringCase(firstValue, "section"), 2, groups_.withCode(codeText));
        if (blocks_.lookingAhead()) {
            blocks_.endLookAhead();
            readAgain();
        }
        acis_.finish();
        blocks_.finish();
        out_.append(kZero.view());
        if (addExtraFace_) {
            // An empty 3DFACE closes the section: the model builder needs one more face there.
            out_.append(kFace.view());
            out_.append(kZero.view());
        }
        out_.append("ENDSEC");
        out_.append("0");
        out_.append("EOF");
    }

    std::uint64_t faces() const { return writer_.faces() + segmentFaces_; }
    const CleanResult::Notes& notes() const { return notes_; }

  private:
    // ---- sections -------------------------------------------------------------------------

    // The sections from the current pair on (more: there is one), to the EOF pair or the input's
    // end; sectionOpen: that pair is the first of the section whose SECTION is at sectionLine.
    void readSections(bool sectionOpen, std::uint64_t sectionLine, bool more) {
        for (;;) {
            if (!more) {
                checkRead();
                if (sectionOpen) endedInSection("", sectionLine);
                break;
            }
            if (sectionOpen) {
                sectionOpen = false;
                readSection();
            } else if (groups_.code() == 0 && equalIgnoringCase(groups_.value(), "section")) {
                sectionOpen = true;
                sectionLine = groups_.valueLine();
            } else if (groups_.code() == 0 && equalIgnoringCase(groups_.value(), "eof")) {
                break;
            }
            more = groups_.next();
        }
    }

    // The second reading, once the blocks are known: everything before the INSERT that began the
    // look ahead was written in the first reading, so the lines up to it are only counted, and
    // model space is written from it on.
    void readAgain() {
        if (Status s = reader_.rewind(); !s.ok()) failPass(s);
        rereading_ = true;
        LineReader::Cursor at = reader_.cursor();
        std::string_view line;
        // The INSERT's group code is the line before its value line.
        while (at.lines + 2 < resumeLine_) {
            if (!reader_.next(at, line)) {
                checkRead();
                endedInSection(resumeSection_, resumeSectionLine_);
            }
        }
        reader_.resume(at);
        if (segments_ != nullptr) segments_->restart();
        readEntities(false, resumeSection_, resumeSectionLine_);
        readSections(false, 0, groups_.next());
    }

    // ---- failures -------------------------------------------------------------------------

    [[noreturn]] void fail(Status::Kind kind, std::uint64_t line, std::string message) {
        failPass(Status::error(kind, groups_.path(), line, std::move(message)));
    }
    void checkRead() {
        if (!groups_.status().ok()) failPass(groups_.status());
    }
    [[noreturn]] void endedInSection(const std::string& name, std::uint64_t line) {
        fail(Status::Kind::UnexpectedEnd, groups_.valueLine(), endedInSectionMessage(name, line));
    }
    // Of the pair being read in an entities section (pairCode_, pairValue_, pairLine_).
    Status notNumberStatus(const char* what) const {
        return Status::error(Status::Kind::BadNumber, groups_.path(), pairLine_,
                             "value " + quotedValue(pairValue_) + " of group code " +
                                 std::to_string(pairCode_) + " is " + what);
    }
    [[noreturn]] void notNumber(const char* what) { failPass(notNumberStatus(what)); }
    // A value that had to be a number and was none: says whether it is none or too large.
    [[noreturn, gnu::cold]] void badNumber() {
        double ignored;
        notNumber(readNumber(pairValue_, ignored) == NumberRead::OutOfRange ? "out of range"
                                                                            : "not a number");
    }
    double number() {
        double v = 0;
        if (!parseNumber(pairValue_, v)) badNumber();
        return v;
    }
    // A value of an entity's geometry that gives faces only in some cases (with a thickness): kept
    // as the entity's first bad value, refused where the entity gives faces; NaN meanwhile.
    double geometryNumber() {
        double v = 0;
        if (parseNumber(pairValue_, v)) return v;
        if (entity_.valueError.ok()) {
            double ignored;
            entity_.valueError = notNumberStatus(
                readNumber(pairValue_, ignored) == NumberRead::OutOfRange ? "out of range" : "not a number");
        }
        return std::nan("");
    }
    std::int64_t whole() {
        std::int64_t v = 0;
        if (!parseWholeNumber(pairValue_, v)) notNumber("not a whole number");
        return v;
    }
    // A face record whose index is no whole number is no face, like one naming a vertex its mesh
    // lacks; the VERTEX is refused only if it turns out to be no face record.
    std::int64_t recordIndex() {
        std::int64_t v = 0;
        if (parseWholeNumber(pairValue_, v)) return v;
        if (entity_.recordError.ok()) entity_.recordError = notNumberStatus("not a whole number");
        return kUnreadableIndex;
    }

    // ---- sections -------------------------------------------------------------------------

    // The current pair is the first of the section: as a rule 2 and its name.
    void readSection() {
        std::string name;
        if (groups_.code() == 2) name = std::string(groups_.value());
        const std::uint64_t line = groups_.valueLine();
        const bool blocks = equalIgnoringCase(name, "blocks");
        // The second reading knows the blocks already.
        if ((blocks && !rereading_) || equalIgnoringCase(name, "entities")) {
            readEntities(blocks, name, line);
            return;
        }
        // The binary data of the bodies of newer drawings, read only when bodies wait for it.
        const bool bodyData = acis_.waiting() && equalIgnoringCase(name, "acdsdata");
        // A layer choice also knows the layers of the LAYER table, which may have no faces.
        const bool tables = layers_ != nullptr && equalIgnoringCase(name, "tables");
        bool layerEntry = false;
        for (;;) {
            if (!groups_.next()) {
                checkRead();
                endedInSection(name, line);
            }
            if (bodyData)
                if (const AcisBody* body = acis_.feedData(groups_.code(), groups_.value()))
                    writeBody(body, acis_.layer());
            if (groups_.code() == 0 && equalIgnoringCase(groups_.value(), "endsec")) return;
            if (!tables) continue;
            if (groups_.code() == 0)
                layerEntry = equalIgnoringCase(groups_.value(), "layer");
            else if (layerEntry && groups_.code() == 2)
                (void)layers_->layer(groups_.value());
        }
    }

    void readEntities(bool blocks, const std::string& name, std::uint64_t line) {
        inBlocks_ = blocks;
        sectionName_ = &name;
        sectionLine_ = line;
        entity_.kind = Kind::Other;
        bool ended;
        do {
#if defined(TIDEX_WIDE_SCAN)
            ended = line_scan::wideScanSupported() ? readPairsWide() : readPairs<false>();
#else
            ended = readPairs<false>();
#endif
        } while (ended && skipSegment());
        if (!ended) {
            checkRead();
            endedInSection(name, line);
        }
        if (polyline_.active) endPolyline();
        closeBlock();
        inBlocks_ = false;
    }

#if defined(TIDEX_WIDE_SCAN)
    // The pairs read with the wider vector and newer bit instructions, as the ordinary cleaning's
    // copy is, where the processor has them.
    [[gnu::target(TIDEX_WIDE_TARGET)]] bool readPairsWide() { return readPairs<true>(); }
#endif

    // The pairs of a section's entities, to its ENDSEC (true) or the input's end (false).
    template <bool kWide>
    [[gnu::always_inline]] bool readPairs() {
        bool inAppGroup = false;
        return groups_.template forEach<kWide>([&](int code, std::string_view value, std::uint64_t valueLine,
                                                   LineReader::Cursor& at, LineReader::Chunk& chunk) {
            // The corners of faces are most pairs of a drawing: they take the shortest way.
            if (entity_.kind == Kind::Face && !inAppGroup) {
                if (const int slot = slotOf(code); slot >= 0) {
                    if (!isCoordinate(value)) [[unlikely]] {
                        pairCode_ = code;
                        pairValue_ = value;
                        pairLine_ = valueLine;
                        badNumber();
                    }
                    entity_.slots[slot].set(value);
                    entity_.present |= static_cast<std::uint16_t>(1u << slot);
                    return true;
                }
            }
            pairCode_ = code;
            pairValue_ = value;
            pairLine_ = valueLine;
            if (code == 0) {
                inAppGroup = false;
                finishEntity();
                if (equalIgnoringCase(value, "endsec")) return false;
                if (segmentHere(value)) return false;
                startEntity(value);
                if (entity_.kind == Kind::Face && plainFacesHere()) copyPlainFacesFor<kWide>(at, chunk);
                return true;
            }
            // Application groups (102 "{NAME" ... 102 "}") may hold any codes; extended data
            // (1000 and up) ends an entity. Neither is the entity's own.
            if (inAppGroup) {
                if (code == 102) inAppGroup = false;
                return true;
            }
            if (code == 102) {
                inAppGroup = !value.empty() && value[0] == '{';
                return true;
            }
            if (code < 1000) feed(code, value);
            return true;
        });
    }

    // ---- faces in the order writers use -----------------------------------------------------

    // Nearly every 3DFACE comes as writers write it (plain_faces.h): such a face is copied a chunk
    // at a time, its lines once, straight into the output.

    // Whether a face read now is written at once (not kept for a block, nor for the model space held
    // back, nor left unwritten by a stopped writer): only such a face is copied so.
    bool plainFacesHere() {
        return plainFaces_ && !inBlocks_ && blocks_.heldBack() == nullptr && !writer_.stopped();
    }

    // Out of the loop over the pairs, and flattened: inside that loop the compiler would not inline
    // the scan's kernel and the reading of group codes here, which costs a fifth more instructions.
    template <bool kWide>
    [[gnu::always_inline]] void copyPlainFacesFor(LineReader::Cursor& at, LineReader::Chunk& chunk) {
#if defined(TIDEX_WIDE_SCAN)
        if constexpr (kWide) return copyPlainFacesWide(at, chunk);
#endif
        copyPlainFacesPlain(at, chunk);
    }
#if defined(TIDEX_WIDE_SCAN)
    [[gnu::target(TIDEX_WIDE_TARGET), gnu::noinline, gnu::flatten]] void copyPlainFacesWide(
        LineReader::Cursor& at, LineReader::Chunk& chunk) {
        copyPlainFaces<true>(at, chunk);
    }
#endif
    [[gnu::noinline, gnu::flatten]] void copyPlainFacesPlain(LineReader::Cursor& at,
                                                             LineReader::Chunk& chunk) {
        copyPlainFaces<false>(at, chunk);
    }

    // The faces in writers' order from `at` on, the line after a 3DFACE that startEntity() has
    // begun, one after the other. The first face that is not in writers' order is left to the
    // general reading from its first group on, and so is any other entity after them, from its
    // group code 0. The chunk is emptied where `at` moves.
    template <bool kWide>
    [[gnu::always_inline]] void copyPlainFaces(LineReader::Cursor& at, LineReader::Chunk& chunk) {
        // Where the pass's copy writes its faces.
        struct Sink {
            FacesPass& pass;
            char* roomFor(std::size_t bytes) { return StreamWriter::Appender(pass.out_).roomFor(bytes); }
            // Where other threads have cleaned the faces from here on, the general reading takes
            // their segment.
            bool takesFaceAt(const char* type) {
                return pass.segments_ == nullptr || !pass.segments_->mayStartAt(pass.reader_.offsetOf(type));
            }
            void copied(char* room, const char* begin, char* end, bool layered, std::string_view layer,
                        const char*, std::uint64_t) {
                pass.writePlainFace(room, begin, end, layered, layer);
            }
        } sink{*this};
        std::string_view type;  // the 3DFACE line of the face at `at`, read here
        for (bool first = true;; first = false) {
            switch (copyPlainFace<kWide>(at, type, sink)) {
                case PlainFace::Left:
                    if (!first) {
                        // The general reading takes the face from its first group on, as if it had
                        // read its 0 / 3DFACE pair itself.
                        pairCode_ = 0;
                        pairValue_ = type;
                        pairLine_ = at.lines;
                        startEntity(type);
                    }
                    return;
                case PlainFace::BeforeOther:
                    chunk.textEnds = chunk.starts = 0;
                    entity_.kind = Kind::Other;
                    return;
                case PlainFace::BeforeFace:
                    chunk.textEnds = chunk.starts = 0;
                    entity_.kind = Kind::Other;
                    break;
            }
        }
    }

    // The face copied from begin to end, if its layer lets it through: into the writer's buffer,
    // where room is that copy, or else through FaceWriter::write() from the spare buffer.
    void writePlainFace(char* room, const char* begin, char* end, bool layered, std::string_view layer) {
        const std::uint32_t number =
            layers_ != nullptr && layered ? layers_->layer(layer) : LayerFilter::kLayerZero;
        if (!accepts(number)) return;
        if (room != nullptr) {
            StreamWriter::Appender out(out_);
            out.wrote(end, 26);
            out.commit();
            writer_.countCopied();
            return;
        }
        writeCopiedFace(writer_, begin, end);
    }

    // ---- segments cleaned ahead by other threads ---------------------------------------------

    // The pair (0, type) of an entity has just been read: whether a segment starts at its type
    // line, in model space whose faces go straight to the output, which then is taken instead of
    // reading on (skipSegment()).
    bool segmentHere(std::string_view type) {
        if (segments_ == nullptr) return false;
        const std::uint64_t offset = reader_.offsetOf(type.data());
        if (!segments_->mayStartAt(offset) || inBlocks_ || sink() != nullptr || polyline_.active ||
            blocks_.lookingAhead() || writer_.stopped())
            return false;
        segment_ = segments_->at(offset);
        return segment_ != nullptr;
    }
    // The segment found by segmentHere(): its lines written, its faces counted, and the reader
    // moved to the entity after it. False when there is none.
    bool skipSegment() {
        if (segment_ == nullptr) return false;
        const FaceSegments::Taken& t = *segment_;
        segment_ = nullptr;
        out_.appendLines(t.bytes, t.size, t.lines);
        segmentFaces_ += t.faces;
        // The type line read last is the segment's first line.
        if (Status s = reader_.skipTo(t.end, pairLine_ + t.fileLines - 1); !s.ok()) failPass(s);
        return true;
    }

    // ---- entities -------------------------------------------------------------------------

    // Where the faces of the entity being read go: a block, the model space held back until its
    // blocks are known, or (nullptr) the output.
    Block* sink() {
        if (inBlocks_) return block_;
        return blocks_.heldBack();
    }
    CornerStore& store(Block* to) {
        if (to != nullptr) return to->corners;
        return scratch_;
    }

    void startEntity(std::string_view type) {
        Kind kind = kindOf(type);
        // The vertices of a POLYLINE end at its SEQEND, or at whatever else comes.
        if (polyline_.active && kind != Kind::Vertex) endPolyline();
        if (inBlocks_) {
            if (kind == Kind::Endblk) {
                closeBlock();
                kind = Kind::Other;
            } else if (kind != Kind::Block && block_ == nullptr) {
                kind = Kind::Other;  // outside a block, or in one that is not kept
            }
        } else if (kind == Kind::Block || kind == Kind::Endblk) {
            kind = Kind::Other;
        }
        Entity& e = entity_;
        e.kind = kind;
        e.line = pairLine_;
        e.paper = false;
        e.layer = LayerFilter::kLayerZero;
        e.present = 0;
        e.flags = 0;
        switch (kind) {
            case Kind::Polyline:
                e.m = e.n = 0;
                startGeometry();
                break;
            case Kind::Vertex:
                e.record = {};
                e.recordError = {};
                startGeometry();
                break;
            case Kind::Solid:
            case Kind::Line:
            case Kind::Arc:
            case Kind::Circle:
                startGeometry();
                break;
            case Kind::LwPolyline:
                startGeometry();
                e.vertices.clear();
                break;
            case Kind::Insert:
                e.insert = Insert();
                break;
            case Kind::Body:
                acis_.startBody(type, inBlocks_ ? block_ : nullptr);
                break;
            case Kind::Block:
                e.blockName.clear();
                e.blockNamed = false;
                e.base = {};
                break;
            case Kind::Mesh: {
                e.meshVertices = -1;
                e.faceListLeft = 0;
                e.faceListSeen = false;
                e.meshData = true;
                e.faceList.clear();
                Block* to = sink();
                if (to == nullptr) scratch_.clear();
                e.meshBase = store(to).size();
                break;
            }
            default:
                break;
        }
    }

    void startGeometry() {
        Entity& e = entity_;
        e.points = {};
        e.thickness = 0;
        e.extrusion = {0, 0, 1};
        e.radius = e.startAngle = e.endAngle = 0;
        e.elevation = 0;
        e.elevationGiven = false;
        e.bulge = 0;
        e.wide = false;
        e.valueError = {};
    }

    void corner(int slot) {
        if (!isCoordinate(pairValue_)) badNumber();
        entity_.slots[slot].set(pairValue_);
        entity_.present |= static_cast<std::uint16_t>(1u << slot);
    }

    void feed(int code, std::string_view value) {
        Entity& e = entity_;
        if (code == 67) {
            e.paper = whole() == 1;
            return;
        }
        if (code == 8) {
            if (layers_ != nullptr) e.layer = layers_->layer(value);
            return;
        }
        switch (e.kind) {
            case Kind::Face: {
                const int slot = slotOf(code);
                if (slot >= 0) corner(slot);
                break;
            }
            case Kind::Polyline:
                if (code == 70) e.flags = whole();
                if (code == 71) e.m = whole();
                if (code == 72) e.n = whole();
                // A 2D polyline's plane: its elevation is the z of its 10.
                if (code == 30) e.elevation = geometryNumber();
                if (code == 39 || code == 40 || code == 41 || code >= 210) feedGeometry(code);
                break;
            case Kind::Vertex:
                if (code == 10 || code == 20 || code == 30) corner(slotOf(code));
                if (code == 70) e.flags = whole();
                if (code >= 71 && code <= 74) e.record[static_cast<std::size_t>(code - 71)] = recordIndex();
                if (code == 40 || code == 41 || code == 42) feedGeometry(code);
                break;
            case Kind::Solid:
            case Kind::Line:
            case Kind::Arc:
            case Kind::Circle:
                feedGeometry(code);
                break;
            case Kind::LwPolyline:
                feedLwPolyline(code);
                break;
            case Kind::Mesh:
                feedMesh(code, value);
                break;
            case Kind::Body:
                acis_.feedBody(code, value);
                break;
            case Kind::Insert:
                feedInsert(code, value);
                break;
            case Kind::Block:
                if (code == 2 || (code == 3 && !e.blockNamed)) {
                    e.blockName = std::string(value);
                    e.blockNamed = code == 2;
                }
                if (code == 10) e.base.x = number();
                if (code == 20) e.base.y = number();
                if (code == 30) e.base.z = number();
                break;
            default:
                break;
        }
    }

    // The groups of the geometry of a flat entity (SOLID, TRACE, LINE, ARC, CIRCLE) and of a 2D
    // polyline's POLYLINE and VERTEX.
    void feedGeometry(int code) {
        Entity& e = entity_;
        // Most of these entities have no thickness and give no faces: their points are kept as
        // text and read as numbers only where they do.
        if (const int slot = slotOf(code); slot >= 0) {
            if (isNumber(pairValue_)) {
                e.slots[slot].set(pairValue_);
                e.present |= static_cast<std::uint16_t>(1u << slot);
            } else {
                (void)geometryNumber();
            }
            return;
        }
        switch (code) {
            case 38:
                e.elevation = geometryNumber();
                e.elevationGiven = true;
                break;
            case 39:
                e.thickness = geometryNumber();
                break;
            case 40:
                // A circle's or an arc's radius; the start width of a polyline or its vertex.
                if (e.kind == Kind::Arc || e.kind == Kind::Circle)
                    e.radius = geometryNumber();
                else
                    e.wide = e.wide || geometryNumber() != 0;
                break;
            case 41:
                e.wide = e.wide || geometryNumber() != 0;
                break;
            case 42:
                e.bulge = geometryNumber();
                break;
            case 50:
                e.startAngle = geometryNumber();
                break;
            case 51:
                e.endAngle = geometryNumber();
                break;
            case 210:
                e.extrusion.x = geometryNumber();
                break;
            case 220:
                e.extrusion.y = geometryNumber();
                break;
            case 230:
                e.extrusion.z = geometryNumber();
                break;
            default:
                break;
        }
    }

    // An LWPOLYLINE: each 10 starts a vertex, and its 20, 40, 41 and 42 follow it.
    void feedLwPolyline(int code) {
        Entity& e = entity_;
        std::vector<PolylineVertex>& v = e.vertices;
        switch (code) {
            case 70:
                e.flags = whole();
                break;
            case 10:
                v.push_back({geometryNumber(), 0, 0});
                break;
            case 20:
                if (!v.empty()) v.back().y = geometryNumber();
                break;
            case 42:
                if (!v.empty()) v.back().bulge = geometryNumber();
                break;
            case 43:
                e.wide = e.wide || geometryNumber() != 0;
                break;
            case 40:
            case 41:
            case 38:
            case 39:
            case 210:
            case 220:
            case 230:
                if (code == 38 || code == 39 || code >= 210 || !v.empty()) feedGeometry(code);
                break;
            default:
                break;
        }
    }

    void feedInsert(int code, std::string_view value) {
        Insert& i = entity_.insert;
        switch (code) {
            case 2:
                i.name = std::string(value);
                break;
            case 10:
                i.at.x = number();
                break;
            case 20:
                i.at.y = number();
                break;
            case 30:
                i.at.z = number();
                break;
            case 41:
                i.scale.x = number();
                break;
            case 42:
                i.scale.y = number();
                break;
            case 43:
                i.scale.z = number();
                break;
            case 50:
                i.rotation = number();
                break;
            case 70:
                i.columns = whole();
                break;
            case 71:
                i.rows = whole();
                break;
            case 44:
                i.columnSpacing = number();
                break;
            case 45:
                i.rowSpacing = number();
                break;
            case 210:
                i.extrusion.x = number();
                break;
            case 220:
                i.extrusion.y = number();
                break;
            case 230:
                i.extrusion.z = number();
                break;
            default:
                break;
        }
    }

    // A MESH holds its vertex count (92), the vertices (10/20/30), the size of its face list (93)
    // and the list (90); later groups (edges, creases, overrides) reuse 90 and 92 for other things.
    void feedMesh(int code, std::string_view value) {
        Entity& e = entity_;
        if (code == 100) {
            // Before the mesh's own subclass, 92 is the size of the entity's proxy graphics.
            e.meshData = equalIgnoringCase(value, "AcDbSubDMesh");
            return;
        }
        if (!e.meshData) return;
        CornerStore& s = store(sink());
        const std::int64_t have = static_cast<std::int64_t>(s.size() - e.meshBase);
        switch (code) {
            case 92:
                if (e.meshVertices < 0 && !e.faceListSeen)
                    e.meshVertices = std::max<std::int64_t>(whole(), 0);
                break;
            case 10:
            case 20:
            case 30:
                if (e.faceListSeen || (e.meshVertices >= 0 && have >= e.meshVertices)) break;
                // A vertex is complete with its 30; a 10 after an x without one starts the next.
                if (code == 10 && (e.present & 1u)) addMeshVertex(s);
                corner(slotOf(code));
                if (code == 30) addMeshVertex(s);
                break;
            case 93:
                if (!e.faceListSeen) {
                    if (e.present != 0) addMeshVertex(s);
                    e.faceListSeen = true;
                    e.faceListLeft = std::max<std::int64_t>(whole(), 0);
                }
                break;
            case 90:
                if (e.faceListLeft > 0) {
                    e.faceList.push_back(whole());
                    --e.faceListLeft;
                }
                break;
            default:
                break;
        }
    }

    // The texts of corner k of the entity, "0.0" for a value it lacks.
    void cornerTexts(int k, std::string_view (&xyz)[3]) const {
        for (int axis = 0; axis < 3; ++axis) {
            const int slot = axis * 4 + k;
            xyz[axis] = (entity_.present >> slot) & 1u ? entity_.slots[slot].view() : kMissingValue.view();
        }
    }

    void addMeshVertex(CornerStore& s) {
        std::string_view xyz[3];
        cornerTexts(0, xyz);
        s.add(xyz);
        entity_.present = 0;
    }

    void finishEntity() {
        switch (entity_.kind) {
            case Kind::Face:
                finishFace();
                break;
            case Kind::Polyline:
                startPolyline();
                break;
            case Kind::Vertex:
                addVertex();
                break;
            case Kind::Mesh:
                finishMesh();
                break;
            case Kind::Insert:
                finishInsert();
                break;
            case Kind::Block:
                openBlock();
                break;
            case Kind::Body:
                // The body first: it says the layer.
                if (const AcisBody* body = acis_.finishBody(!inPaperSpace(), entity_.layer))
                    writeBody(body, acis_.layer());
                break;
            case Kind::Solid:
            case Kind::Line:
            case Kind::Arc:
            case Kind::Circle:
                finishFlat();
                break;
            case Kind::LwPolyline:
                finishLwPolyline();
                break;
            case Kind::Proxy:
                if (!inPaperSpace()) ++leftOutHere().proxyEntities;
                break;
            default:
                break;
        }
        entity_.kind = Kind::Other;
    }

    bool inPaperSpace() const { return !inBlocks_ && entity_.paper; }

    void finishFace() {
        if (inPaperSpace()) return;
        const Entity& e = entity_;
        const bool four = hasFourthCorner(e.present);
        Block* to = sink();
        if (to == nullptr) {
            if (accepts(e.layer)) writeEntityFace();
            return;
        }
        keepLayer(to);
        const std::uint32_t first = to->corners.size();
        for (int k = 0; k < (four ? 4 : 3); ++k) {
            std::string_view xyz[3];
            cornerTexts(k, xyz);
            to->corners.add(xyz);
        }
        to->faces.push_back({first, first + 1, first + 2, four ? first + 3 : first + 2});
    }

    void startPolyline() {
        const Entity& e = entity_;
        Polyline& p = polyline_;
        p.active = true;
        p.line = e.line;
        p.layer = e.layer;
        p.flags = e.flags;
        p.m = e.m;
        p.n = e.n;
        p.records.clear();
        p.recordLines.clear();
        if (inPaperSpace())
            p.mode = Polyline::Mode::Ignore;
        else if (e.flags & 64)
            p.mode = Polyline::Mode::Polyface;
        else if (e.flags & 16)
            p.mode = Polyline::Mode::Mesh;
        else if (e.flags & 8)
            p.mode = Polyline::Mode::Ignore;  // a line in 3D, no faces
        else
            p.mode = Polyline::Mode::Line2D;
        p.thickness = e.thickness;
        p.elevation = e.elevation;
        p.extrusion = e.extrusion;
        p.wide = e.wide;
        p.valueError = e.valueError;
        p.vertices.clear();
        Block* to = sink();
        if (to == nullptr) scratch_.clear();
        p.base = store(to).size();
    }

    void addVertex() {
        const Entity& e = entity_;
        // A polyface mesh's face records are VERTEX entities flagged 128 and not 64.
        const bool faceRecord = (e.flags & 128) && !(e.flags & 64);
        if (!faceRecord && !e.recordError.ok()) failPass(e.recordError);
        Polyline& p = polyline_;
        if (!p.active || p.mode == Polyline::Mode::Ignore) return;
        if (p.mode == Polyline::Mode::Line2D) {
            addLineVertex();
            return;
        }
        if (p.mode == Polyline::Mode::Polyface && faceRecord) {
            p.records.push_back(e.record);
            p.recordLines.push_back(e.line);
            return;
        }
        std::string_view xyz[3];
        cornerTexts(0, xyz);
        store(sink()).add(xyz);
    }

    // A vertex of a 2D polyline; its spline frame's control points (flag 16) are not on the line.
    void addLineVertex() {
        const Entity& e = entity_;
        Polyline& p = polyline_;
        p.wide = p.wide || e.wide;
        if (p.thickness == 0 || (e.flags & 16)) return;
        if (p.valueError.ok()) p.valueError = e.valueError;
        double x = 0, y = 0;
        if (e.present & (1u << slotOf(10))) parseNumber(e.slots[slotOf(10)].view(), x);
        if (e.present & (1u << slotOf(20))) parseNumber(e.slots[slotOf(20)].view(), y);
        p.vertices.push_back({x, y, e.bulge});
    }

    void endPolyline() {
        Polyline& p = polyline_;
        p.active = false;
        if (p.mode == Polyline::Mode::Ignore) return;
        if (p.mode == Polyline::Mode::Line2D) {
            finishLine2D(p.wide, p.thickness, p.valueError, p.line, "POLYLINE", [&] {
                polylineFaces(p.vertices, p.elevation, (p.flags & 1) != 0, p.extrusion, p.thickness,
                              computed_);
            });
            return;
        }
        Block* to = sink();
        const std::uint32_t vertices = store(to).size() - p.base;
        if (p.mode == Polyline::Mode::Polyface) {
            for (std::size_t r = 0; r < p.records.size(); ++r) {
                FaceCorners c{};
                std::int64_t bad = 0;
                const int named = polyfaceCorners(p.records[r], vertices, c, bad);
                if (named < 0)
                    leftOut(p.recordLines[r]);
                else if (named >= 3)
                    emit(to, c, p.base, p.layer);
            }
            return;
        }
        const std::uint64_t m = static_cast<std::uint64_t>(std::clamp<std::int64_t>(p.m, 0, 0xffffffff));
        const std::uint64_t n = static_cast<std::uint64_t>(std::clamp<std::int64_t>(p.n, 0, 0xffffffff));
        if (m >= 2 && n >= 2 && m * n > vertices)
            fail(Status::Kind::BadMesh, p.line,
                 "polygon mesh of " + std::to_string(p.m) + " x " + std::to_string(p.n) +
                     " vertices has only " + std::to_string(vertices) + " VERTEX entities");
        forEachPolygonMeshCell(static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(n),
                               (p.flags & 1) != 0, (p.flags & 32) != 0,
                               [&](const FaceCorners& c) { emit(to, c, p.base, p.layer); });
    }

    // A face record left out: model space's is noted at once, a block's when model space first
    // places the block, so that it is said once however often the block is placed, and not at all
    // for a block nothing places.
    void leftOut(std::uint64_t line) {
        if (inBlocks_)
            addLeftOut(block_->badRecords, block_->firstBadRecordLine, 1, line);
        else if (!blocks_.lookingAhead())  // noted when the second reading writes the rest
            addLeftOut(notes_.badFaceRecords, notes_.firstBadFaceRecordLine, 1, line);
    }
    void finishMesh() {
        Entity& e = entity_;
        Block* to = sink();
        CornerStore& s = store(to);
        if (e.present != 0) addMeshVertex(s);
        if (inPaperSpace()) return;
        const std::uint32_t vertices = s.size() - e.meshBase;
        const MeshFaceListError error = forEachMeshFace(
            e.faceList, vertices, [&](const FaceCorners& c) { emit(to, c, e.meshBase, e.layer); });
        using ErrorKind = MeshFaceListError::Kind;
        switch (error.kind) {
            case ErrorKind::None:
                break;
            case ErrorKind::IndexOutOfRange:
                fail(Status::Kind::BadMesh, e.line,
                     "MESH face list names vertex " + std::to_string(error.value) + ", but the MESH has " +
                         std::to_string(vertices) + " vertices");
            case ErrorKind::CutShort:
                fail(Status::Kind::BadMesh, e.line,
                     "MESH face list ends inside a face of " + std::to_string(error.value) + " vertices");
            case ErrorKind::NegativeCount:
                fail(Status::Kind::BadMesh, e.line,
                     "MESH face list gives a face of " + std::to_string(error.value) + " vertices");
        }
    }

    // The pieces of a body's flat faces, as faces of its block or of model space.
    // layer: the body entity's, also for a newer drawing's body written from ACDSDATA.
    void writeBody(const AcisBody* body, std::uint32_t layer) {
        if (body == nullptr) return;
        Block* to = acis_.block() != nullptr ? acis_.block() : blocks_.heldBack();
        CornerStore& s = store(to);
        for (const AcisFace& f : body->faces) {
            for (const AcisPiece& p : f.pieces) {
                if (to == nullptr) scratch_.clear();
                const std::uint32_t base = s.size();
                // The corners are in range: the reader checked them when it read the body.
                for (int k = 0; k < p.count; ++k) (void)addCorner(s, p.corners[static_cast<std::size_t>(k)]);
                emit(to, {0, 1, 2, p.count == 4 ? 3u : 2u}, base, layer);
            }
        }
    }

    // Where what holds surfaces but is not written is counted: a block's when model space first
    // places it, as its bad face records are.
    CleanResult::Notes::LeftOut& leftOutHere() {
        return inBlocks_ ? block_->leftOut : notes_.leftOut;
    }

    // SOLID, TRACE, LINE, ARC and CIRCLE.
    void finishFlat() {
        if (inPaperSpace()) return;
        Entity& e = entity_;
        const bool solid = e.kind == Kind::Solid;
        if (!solid && e.thickness == 0) return;
        if (!e.valueError.ok()) failPass(e.valueError);
        for (int slot = 0; slot < 12; ++slot) {
            double& v = slot < 4   ? e.points[slot % 4].x
                        : slot < 8 ? e.points[slot % 4].y
                                   : e.points[slot % 4].z;
            if (((e.present >> slot) & 1u) && !parseNumber(e.slots[slot].view(), v))
                fail(Status::Kind::BadNumber, e.line,
                     "value " + quotedValue(e.slots[slot].view()) + " of group code " +
                         std::to_string(10 * (slot / 4 + 1) + slot % 4) + " is out of range");
        }
        // Before R12 a flat entity's plane could be given by its elevation alone.
        if (e.elevationGiven && e.kind != Kind::Line)
            for (int k = 0; k < 4; ++k)
                if (!((e.present >> (8 + k)) & 1u)) e.points[static_cast<std::size_t>(k)].z = e.elevation;
        computed_.clear();
        switch (e.kind) {
            case Kind::Solid:
                // Without a fourth corner the area is a triangle: its fourth corner is its third.
                if (!(e.present & ((1u << 3) | (1u << 7) | (1u << 11)))) e.points[3] = e.points[2];
                solidFaces(e.points, e.extrusion, e.thickness, computed_);
                break;
            case Kind::Line:
                lineFaces(e.points[0], e.points[1], e.extrusion, e.thickness, computed_);
                break;
            case Kind::Arc:
                arcFaces(e.points[0], e.radius, e.startAngle, e.endAngle, e.extrusion, e.thickness,
                         computed_);
                break;
            default:
                circleFaces(e.points[0], e.radius, e.extrusion, e.thickness, computed_);
                break;
        }
        writeComputed(solid                  ? "SOLID"
                      : e.kind == Kind::Line ? "LINE"
                      : e.kind == Kind::Arc  ? "ARC"
                                             : "CIRCLE",
                      e.line);
    }

    void finishLwPolyline() {
        if (inPaperSpace()) return;
        const Entity& e = entity_;
        finishLine2D(e.wide, e.thickness, e.valueError, e.line, "LWPOLYLINE", [&] {
            polylineFaces(e.vertices, e.elevation, (e.flags & 1) != 0, e.extrusion, e.thickness, computed_);
        });
    }

    // A 2D polyline gives walls with a thickness; one with a width is a band of a 2D drawing,
    // counted and left out.
    template <class Faces>
    void finishLine2D(bool wide, double thickness, const Status& valueError, std::uint64_t line,
                      const char* kind, Faces&& faces) {
        if (wide) {
            ++leftOutHere().widePolylines;
            return;
        }
        if (thickness == 0) return;
        if (!valueError.ok()) failPass(valueError);
        computed_.clear();
        faces();
        writeComputed(kind, line);
    }

    // The faces just computed, each corner written as formatNumber() writes it: in a block the
    // same text as in model space, and the same value for placing it.
    void writeComputed(const char* kind, std::uint64_t line) {
        Block* to = sink();
        CornerStore& s = store(to);
        for (const FacePoints& face : computed_) {
            if (to == nullptr) s.clear();
            const std::uint32_t first = s.size();
            for (const Vec3& p : face)
                if (!addCorner(s, p))
                    fail(Status::Kind::BadNumber, line, std::string(kind) + " gives a corner out of range");
            emit(to, {0, 1, 2, 3}, first, entity_.layer);
        }
    }

    // A computed corner into the store, each value as formatNumber() writes it; false, and nothing
    // stored, where a value is out of the range of a double.
    static bool addCorner(CornerStore& s, const Vec3& p) {
        char text[3][kNumberTextSize + StreamWriter::kReadAhead];
        std::string_view xyz[3];
        // Adding 0 turns a negative zero into 0, which is written "0.0", not "-0.0".
        const double v[3] = {p.x + 0.0, p.y + 0.0, p.z + 0.0};
        for (int axis = 0; axis < 3; ++axis) {
            const std::size_t n = formatNumber(v[axis], text[axis]);
            if (n == 0) return false;
            xyz[axis] = {text[axis], n};
        }
        s.add(xyz);
        return true;
    }

    void emit(Block* to, FaceCorners c, std::uint32_t base, std::uint32_t layer) {
        for (std::uint32_t& v : c) v += base;
        if (to != nullptr) {
            if (layers_ != nullptr) to->faceLayers.push_back(layer);
            to->faces.push_back(c);
        } else if (accepts(layer)) {
            (void)writer_.writeFace(scratch_, c, nullptr);
        }
    }

    // The one place where a face of model space is let through or left out by its layer; those
    // of blocks (and of model space held back) keep their layer for the block table to decide
    // when it places them.
    bool accepts(std::uint32_t layer) {
        return layers_ == nullptr || layers_->accept(layer);
    }
    void keepLayer(Block* to) {
        if (layers_ != nullptr) to->faceLayers.push_back(entity_.layer);
    }

    void finishInsert() {
        if (inPaperSpace()) return;
        Insert& i = entity_.insert;
        i.line = entity_.line;
        i.layer = entity_.layer;
        if (inBlocks_) {
            i.facesBefore = block_->faces.size();
            block_->inserts.push_back(std::move(i));
            return;
        }
        // Bodies of model space read so far whose data comes later are written when it comes,
        // which a look ahead would not write again.
        if (acis_.waiting()) blocks_.forbidLookAhead();
        if (!blocks_.modelInsert(std::move(i))) {
            // The second reading starts here.
            resumeLine_ = entity_.line;
            resumeSection_ = *sectionName_;
            resumeSectionLine_ = sectionLine_;
            reader_.readTwice();
        }
    }

    void openBlock() {
        closeBlock();
        block_ = blocks_.add(entity_.blockName, entity_.base);
    }

    void closeBlock() {
        if (polyline_.active) endPolyline();
        block_ = nullptr;
    }

    // A 3DFACE of model space, straight from the values read.
    void writeEntityFace() {
        if (writer_.stopped()) return;
        writer_.write(readFaceLines(entity_.present, [&](int slot) { return entity_.slots[slot].view(); }));
    }

    LineReader& reader_;
    FaceSegments* const segments_;
    const FaceSegments::Taken* segment_ = nullptr;  // to take, see segmentHere()
    std::uint64_t segmentFaces_ = 0;
    GroupReader groups_;
    int pairCode_ = 0;
    std::string_view pairValue_;
    std::uint64_t pairLine_ = 0;
    StreamWriter& out_;
    const bool addExtraFace_;
    const bool plainFaces_;  // faces in the order writers use are copied a chunk at a time
    LayerFilter* const layers_;
    CleanResult::Notes notes_;
    FaceWriter writer_;
    BlockTable blocks_;

    bool inBlocks_ = false;
    Entity entity_;
    Polyline polyline_;
    CornerStore scratch_{false};  // the vertices of one mesh of model space
    std::vector<FacePoints> computed_;  // the faces of one flat entity or 2D polyline

    Block* block_ = nullptr;  // the block being read, if kept
    AcisEntities acis_;

    // The section being read, and where the second reading starts: the line of the INSERT that
    // began the look ahead and its section.
    const std::string* sectionName_ = nullptr;
    std::uint64_t sectionLine_ = 0;
    std::uint64_t resumeLine_ = 0;
    std::string resumeSection_;
    std::uint64_t resumeSectionLine_ = 0;
    bool rereading_ = false;
};

}  // namespace

std::uint64_t writeModelFaces(LineReader& reader, const LeadingLines& leading, bool addExtraFace,
                              std::uint64_t maxPlacedFaces, StreamWriter& out, CleanResult::Notes& notes,
                              LayerFilter* layers, bool generalFacesOnly, FaceSegments* segments) {
    FacesPass pass(reader, out, addExtraFace, maxPlacedFaces, layers, !generalFacesOnly,
                   layers == nullptr ? segments : nullptr);
    pass.run(leading.second, leading.third);
    notes = pass.notes();
    return pass.faces();
}

SimpleEntity simpleEntityOf(std::string_view type) {
    switch (kindOf(type)) {
        case Kind::Face:
            return SimpleEntity::Face;
        case Kind::Line:
            return SimpleEntity::Line;
        // Outside BLOCKS these are entities like any other.
        case Kind::Other:
        case Kind::Block:
        case Kind::Endblk:
            return SimpleEntity::Other;
        default:
            return SimpleEntity::None;
    }
}

}  // namespace tidex

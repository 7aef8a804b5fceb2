#include "cleaning/passes/faces_pass.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "cleaning/passes/block_table.h"
#include "cleaning/passes/corner_store.h"
#include "cleaning/passes/face_writer.h"
#include "cleaning/passes/geometry.h"
#include "cleaning/passes/pass_failure.h"
#include "cleaning/read/group_reader.h"
#include "cleaning/read/line_scan.h"
#include "cleaning/passes/mesh_faces.h"
#include "cleaning/read/number_text.h"
#include "cleaning/read/text_compare.h"

namespace tidex {
namespace {

enum class Kind : std::uint8_t { Other, Face, Polyline, Vertex, Mesh, Insert, Block, Endblk };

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
    void set(std::string_view v) {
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

// A number as coordinates are nearly always written, up to 16 bytes: an optional sign, then
// digits and at most one point. Tested on all its bytes at once (a line from the reader has 16
// readable bytes from its start), as a branch per byte would be mispredicted at the point of most
// values. Anything else goes to isNumber(), which says the same of these.
inline bool isCoordinate(std::string_view t) {
    static_assert(LineReader::kReadAhead >= 16);
    const std::size_t n = t.size();
#if defined(TIDEX_VECTOR_SCAN)
    if (n - 1 < 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data()));
        const __m128i fromZero = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
        const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero);
        const __m128i point = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'));
        const __m128i sign = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')),
                                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')));
        const unsigned in = (1u << n) - 1;
        const unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(digit)) & in;
        const unsigned points = static_cast<unsigned>(_mm_movemask_epi8(point)) & in;
        const unsigned first = static_cast<unsigned>(_mm_movemask_epi8(sign)) & 1u;
        if ((digits | points | first) == in && (points & (points - 1)) == 0 && digits != 0) return true;
    }
#else
    if (n - 1 < 16) {
        const char* p = t.data();
        const char* end = p + n;
        if (*p == '-' || *p == '+') ++p;
        bool digits = false, point = false, plain = true;
        for (; p < end && plain; ++p) {
            if (static_cast<unsigned>(static_cast<unsigned char>(*p) - '0') <= 9)
                digits = true;
            else if (*p == '.' && !point)
                point = true;
            else
                plain = false;
        }
        if (plain && digits) return true;
    }
#endif
    return isNumber(t);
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
};

struct Polyline {
    enum class Mode : std::uint8_t { Ignore, Polyface, Mesh };
    bool active = false;
    Mode mode = Mode::Ignore;
    std::int64_t flags = 0;
    std::int64_t m = 0, n = 0;
    std::uint64_t line = 0;
    std::uint32_t layer = LayerFilter::kLayerZero;  // the POLYLINE's, not its VERTEX entities'
    std::uint32_t base = 0;  // the first vertex in the store
    std::vector<std::array<std::int64_t, 4>> records;
    std::vector<std::uint64_t> recordLines;
};

Kind kindOf(std::string_view type) {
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
    return Kind::Other;
}

// The slot of a corner group 10 to 33, or -1.
inline int slotOf(int code) {
    static constexpr std::array<std::int8_t, 34> kSlots = [] {
        std::array<std::int8_t, 34> slots{};
        for (int c = 0; c < 34; ++c)
            slots[static_cast<std::size_t>(c)] =
                static_cast<std::int8_t>(c >= 10 && c % 10 <= 3 ? (c / 10 - 1) * 4 + c % 10 : -1);
        return slots;
    }();
    return static_cast<unsigned>(code) < kSlots.size() ? kSlots[static_cast<std::size_t>(code)] : -1;
}

class FacesPass {
  public:
    FacesPass(LineReader& reader, StreamWriter& out, bool addExtraFace, std::uint64_t maxPlacedFaces,
              LayerFilter* layers)
        : groups_(reader),
          out_(out),
          addExtraFace_(addExtraFace),
          layers_(layers),
          writer_(out),
          blocks_(writer_, groups_.path(), maxPlacedFaces, notes_, layers) {}

    void run(std::string_view firstValue, std::string_view codeText) {
        out_.append("ENTITIES");
        // The leading lines were the pair 0 / SECTION (as a rule) and the group code of the next.
        bool sectionOpen = equalIgnoringCase(firstValue, "section");
        std::uint64_t sectionLine = 2;
        bool more = groups_.withCode(codeText);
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

    std::uint64_t faces() const { return writer_.faces(); }
    const CleanResult::Notes& notes() const { return notes_; }

  private:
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
        if (blocks || equalIgnoringCase(name, "entities")) {
            readEntities(blocks, name, line);
            return;
        }
        // A layer choice also knows the layers of the LAYER table, which may have no faces.
        const bool tables = layers_ != nullptr && equalIgnoringCase(name, "tables");
        bool layerEntry = false;
        for (;;) {
            if (!groups_.next()) {
                checkRead();
                endedInSection(name, line);
            }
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
        entity_.kind = Kind::Other;
#if defined(TIDEX_WIDE_SCAN)
        const bool ended = line_scan::wideScanSupported() ? readPairsWide() : readPairs<false>();
#else
        const bool ended = readPairs<false>();
#endif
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
        return groups_.template forEach<kWide>([&](int code, std::string_view value, std::uint64_t valueLine) {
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
                startEntity(value);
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
                break;
            case Kind::Vertex:
                e.record = {};
                e.recordError = {};
                break;
            case Kind::Insert:
                e.insert = Insert();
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
                break;
            case Kind::Vertex:
                if (code == 10 || code == 20 || code == 30) corner(slotOf(code));
                if (code == 70) e.flags = whole();
                if (code >= 71 && code <= 74) e.record[static_cast<std::size_t>(code - 71)] = recordIndex();
                break;
            case Kind::Mesh:
                feedMesh(code, value);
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
            default:
                break;
        }
        entity_.kind = Kind::Other;
    }

    bool inPaperSpace() const { return !inBlocks_ && entity_.paper; }

    void finishFace() {
        if (inPaperSpace()) return;
        const Entity& e = entity_;
        // A face without a fourth corner is a triangle: its fourth corner is its third.
        constexpr std::uint16_t kFourth = (1u << 3) | (1u << 7) | (1u << 11);
        const bool four = (e.present & kFourth) != 0;
        Block* to = sink();
        if (to == nullptr) {
            if (accepts(e.layer)) writeEntityFace(four);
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
        else
            p.mode = Polyline::Mode::Ignore;  // a line in 2D or 3D, no faces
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
        if (p.mode == Polyline::Mode::Polyface && faceRecord) {
            p.records.push_back(e.record);
            p.recordLines.push_back(e.line);
            return;
        }
        std::string_view xyz[3];
        cornerTexts(0, xyz);
        store(sink()).add(xyz);
    }

    void endPolyline() {
        Polyline& p = polyline_;
        p.active = false;
        if (p.mode == Polyline::Mode::Ignore) return;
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
                 "polygon mesh of " + std::to_string(m) + " x " + std::to_string(n) + " vertices has only " +
                     std::to_string(vertices) + " VERTEX entities");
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
        else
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
        blocks_.modelInsert(std::move(i));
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
    void writeEntityFace(bool four) {
        if (writer_.stopped()) return;
        FaceLines face;
        face.start();
        for (int k = 0; k < 4; ++k) {
            const int from = k == 3 && !four ? 2 : k;
            for (int axis = 0; axis < 3; ++axis) {
                const int slot = axis * 4 + from;
                face.set(k, axis,
                         (entity_.present >> slot) & 1u ? entity_.slots[slot].view() : kMissingValue.view());
            }
        }
        writer_.write(face);
    }

    GroupReader groups_;
    int pairCode_ = 0;
    std::string_view pairValue_;
    std::uint64_t pairLine_ = 0;
    StreamWriter& out_;
    const bool addExtraFace_;
    LayerFilter* const layers_;
    CleanResult::Notes notes_;
    FaceWriter writer_;
    BlockTable blocks_;

    bool inBlocks_ = false;
    Entity entity_;
    Polyline polyline_;
    CornerStore scratch_{false};  // the vertices of one mesh of model space

    Block* block_ = nullptr;  // the block being read, if kept
};

}  // namespace

std::uint64_t writeModelFaces(LineReader& reader, const LeadingLines& leading, bool addExtraFace,
                              std::uint64_t maxPlacedFaces, StreamWriter& out, CleanResult::Notes& notes,
                              LayerFilter* layers) {
    FacesPass pass(reader, out, addExtraFace, maxPlacedFaces, layers);
    pass.run(leading.second, leading.third);
    notes = pass.notes();
    return pass.faces();
}

}  // namespace tidex

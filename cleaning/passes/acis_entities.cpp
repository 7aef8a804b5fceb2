// SPDX-License-Identifier: MIT
#include "cleaning/passes/acis_entities.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "cleaning/read/number_text.h"
#include "cleaning/read/text_compare.h"

namespace tidex {
namespace {

// A value of hex digits as a number; false for anything else (or more than 16 digits).
bool parseHandle(std::string_view text, std::uint64_t& out) {
    text = trimBlanks(text);
    if (text.empty() || text.size() > 16) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        const char l = asciiLower(c);
        int d;
        if (l >= '0' && l <= '9')
            d = l - '0';
        else if (l >= 'a' && l <= 'f')
            d = l - 'a' + 10;
        else
            return false;
        v = (v << 4) | static_cast<std::uint64_t>(d);
    }
    out = v;
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char l = asciiLower(c);
    if (l >= 'a' && l <= 'f') return l - 'a' + 10;
    return -1;
}

}  // namespace

bool isAcisBodyType(std::string_view type) {
    constexpr std::string_view kSurface = "surface";
    return equalIgnoringCase(type, "3dsolid") || equalIgnoringCase(type, "region") ||
           equalIgnoringCase(type, "body") ||
           // PLANESURFACE, EXTRUDEDSURFACE, LOFTEDSURFACE, REVOLVEDSURFACE, SWEPTSURFACE, NURBSURFACE
           (type.size() > kSurface.size() &&
            equalIgnoringCase(type.substr(type.size() - kSurface.size()), kSurface));
}

void addBodiesLeftOut(std::vector<BodiesLeftOut>& into, const std::vector<BodiesLeftOut>& from) {
    for (const BodiesLeftOut& f : from) {
        auto at =
            std::find_if(into.begin(), into.end(), [&](const BodiesLeftOut& b) { return b.kind == f.kind; });
        if (at == into.end()) {
            into.push_back(f);
            continue;
        }
        at->curvedFaces = saturatingAdd(at->curvedFaces, f.curvedFaces);
        at->curvedBodies = saturatingAdd(at->curvedBodies, f.curvedBodies);
        if (at->unreadable == 0) at->firstReason = f.firstReason;
        at->unreadable = saturatingAdd(at->unreadable, f.unreadable);
        at->missing = saturatingAdd(at->missing, f.missing);
    }
}

std::uint32_t AcisEntities::kindIndex(std::string_view type) {
    for (std::size_t i = 0; i < kinds_.size(); ++i)
        if (equalIgnoringCase(kinds_[i], type)) return static_cast<std::uint32_t>(i);
    std::string upper(type);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    kinds_.push_back(std::move(upper));
    return static_cast<std::uint32_t>(kinds_.size() - 1);
}

BodiesLeftOut& AcisEntities::entry(Block* block, std::uint32_t kind) {
    std::vector<BodiesLeftOut>& notes = notesOf(block);
    for (BodiesLeftOut& b : notes)
        if (b.kind == kinds_[kind]) return b;
    notes.push_back({});
    notes.back().kind = kinds_[kind];
    return notes.back();
}

void AcisEntities::startBody(std::string_view type, Block* block) {
    kind_ = kindIndex(type);
    block_ = block;
    modeler_ = false;
    handled_ = false;
    text_.clear();
    textGroups_.clear();
}

void AcisEntities::feedBody(int code, std::string_view value) {
    switch (code) {
        case 5:
            handled_ = parseHandle(value, handle_);
            break;
        case 100:
            modeler_ = equalIgnoringCase(trimBlanks(value), "AcDbModelerGeometry");
            break;
        case 1:
        case 3:
            // Copied as they stand: the reader's lines last only until the next.
            if (modeler_) {
                textGroups_.push_back({code, text_.size(), value.size()});
                text_.append(value);
            }
            break;
        default:
            break;
    }
}

const AcisBody* AcisEntities::finishBody(bool wanted, std::uint32_t layer) {
    if (!wanted) return nullptr;
    layer_ = layer;
    if (textGroups_.empty()) {
        // The newer form: the data follows in ACDSDATA, under the entity's handle.
        if (!handled_ || !waiting_.emplace(handle_, Waiting{block_, kind_, layer}).second) {
            noteMissing(block_, kind_);
            return nullptr;
        }
        if (block_ != nullptr) ++block_->waitingBodies;
        return nullptr;
    }
    groups_.clear();
    for (const TextGroup& g : textGroups_)
        groups_.push_back({g.code, std::string_view(text_).substr(g.offset, g.size)});
    body_ = reader_.readText(groups_);
    return given(block_, kind_);
}

const AcisBody* AcisEntities::given(Block* block, std::uint32_t kind) {
    block_ = block;
    // The body's own transform can take a finite corner past the range of a double.
    if (body_.ok()) {
        for (const AcisFace& f : body_.faces)
            for (const AcisPiece& p : f.pieces)
                for (int k = 0; k < p.count; ++k) {
                    const Vec3& c = p.corners[static_cast<std::size_t>(k)];
                    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
                        body_.failure = "a corner out of range";
                }
    }
    if (!body_.ok()) {
        BodiesLeftOut& e = entry(block, kind);
        if (e.unreadable == 0) e.firstReason = body_.failure;
        e.unreadable = saturatingAdd(e.unreadable, 1);
        return nullptr;
    }
    if (body_.curvedFacesLeftOut != 0) {
        BodiesLeftOut& e = entry(block, kind);
        e.curvedFaces = saturatingAdd(e.curvedFaces, body_.curvedFacesLeftOut);
        e.curvedBodies = saturatingAdd(e.curvedBodies, 1);
    }
    return body_.faces.empty() ? nullptr : &body_;
}

void AcisEntities::noteMissing(Block* block, std::uint32_t kind) {
    BodiesLeftOut& e = entry(block, kind);
    e.missing = saturatingAdd(e.missing, 1);
}

const AcisBody* AcisEntities::feedData(int code, std::string_view value) {
    if (code == 0) {
        const AcisBody* body = inRecord_ ? endRecord() : nullptr;
        inRecord_ = equalIgnoringCase(value, "ACDSRECORD");
        part_.clear();
        recordHandled_ = false;
        size_ = -1;
        hexBad_ = false;
        bytes_.clear();
        return body;
    }
    if (!inRecord_) return nullptr;
    if (code == 2) {
        part_.assign(trimBlanks(value));
    } else if (code == 320 && part_ == "AcDbDs::ID") {
        recordHandled_ = parseHandle(value, recordHandle_);
    } else if (part_ == "ASM_Data") {
        if (code == 94) {
            std::int64_t n = 0;
            size_ = parseWholeNumber(value, n) && n >= 0 ? n : -1;
        } else if (code == 310) {
            // Only the data of a body that waits for it is kept.
            if (recordHandled_ && waiting_.count(recordHandle_) == 0) return nullptr;
            value = trimBlanks(value);
            if (value.size() % 2 != 0) hexBad_ = true;
            for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
                const int high = hexValue(value[i]), low = hexValue(value[i + 1]);
                if (high < 0 || low < 0) {
                    hexBad_ = true;
                    break;
                }
                bytes_.push_back(static_cast<char>(high << 4 | low));
            }
        }
    }
    return nullptr;
}

const AcisBody* AcisEntities::endRecord() {
    if (!recordHandled_) return nullptr;
    const auto found = waiting_.find(recordHandle_);
    if (found == waiting_.end()) return nullptr;
    const Waiting w = found->second;
    waiting_.erase(found);
    layer_ = w.layer;
    if (w.block != nullptr) --w.block->waitingBodies;
    if (hexBad_) {
        body_ = AcisBody();
        body_.failure = "ACIS data in ACDSDATA that is not hex digits";
    } else {
        // The 94 gives the data's size; the last chunk may be padded past it.
        if (size_ >= 0 && static_cast<std::uint64_t>(size_) < bytes_.size())
            bytes_.resize(static_cast<std::size_t>(size_));
        body_ = reader_.readBinary(bytes_);
    }
    bytes_.clear();
    return given(w.block, w.kind);
}

void AcisEntities::finish() {
    // In the order of their kinds, so that the notes do not depend on the order of the table.
    std::vector<Waiting> left;
    for (const auto& [handle, w] : waiting_) left.push_back(w);
    std::sort(left.begin(), left.end(), [](const Waiting& a, const Waiting& b) { return a.kind < b.kind; });
    for (const Waiting& w : left) {
        noteMissing(w.block, w.kind);
        if (w.block != nullptr) --w.block->waitingBodies;
    }
    waiting_.clear();
}

}  // namespace tidex

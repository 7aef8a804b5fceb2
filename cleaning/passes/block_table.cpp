// SPDX-License-Identifier: MIT
#include "cleaning/passes/block_table.h"

#include <utility>

#include "cleaning/passes/acis_entities.h"
#include "cleaning/passes/pass_failure.h"
#include "cleaning/read/text_compare.h"

namespace tidex {
namespace {

std::string lowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = asciiLower(c);
    return out;
}

// A count that reached the largest value stands for every count past it.
std::string countText(std::uint64_t n) {
    const std::string text = std::to_string(n);
    return n == std::numeric_limits<std::uint64_t>::max() ? "more than " + text : text;
}

}  // namespace

Block* BlockTable::add(const std::string& name, const Vec3& base) {
    const std::string key = lowerCase(name);
    if (name.empty() || blockIndex_.count(key) != 0) return nullptr;
    blockIndex_.emplace(key, static_cast<std::uint32_t>(blocks_.size()));
    Block& b = blocks_.emplace_back(true);
    b.name = name;
    b.base = base;
    return &b;
}

void BlockTable::finish() {
    if (deferred_) placeDeferred();
    if (overLimit_) tooManyFaces();
}

bool BlockTable::modelInsert(Insert&& i) {
    if (lookingAhead_) {
        count(i);
        return true;
    }
    if (mayLookAhead_ && !deferred_) {
        const Insert* missing = check(i);
        const std::uint64_t faces =
            missing != nullptr ? 0 : saturatingMultiply(i.cells(), blocks_[i.block].faceCount);
        if (missing != nullptr || saturatingAdd(placed_, faces) > lookAheadFaces_) {
            lookingAhead_ = true;
            lookUnchecked_ = false;
            placedBefore_ = placed_;
            writer_.stop();
            count(i);
            return false;
        }
    }
    modelInsert(std::move(i), false);
    return true;
}

void BlockTable::count(Insert& i) {
    Counted c{0, kNoBlock, i.line, i.cells()};
    auto [at, added] = nameIndex_.emplace(i.name, static_cast<std::uint32_t>(names_.size()));
    if (added) names_.push_back(i.name);
    c.name = at->second;
    if (!lookUnchecked_) {
        // Checked now, as an INSERT that is placed at once would be, unless it names a block not
        // yet read.
        if (check(i) == nullptr)
            c.block = i.block;
        else
            lookUnchecked_ = true;
    }
    counted_.push_back(c);
}

void BlockTable::endLookAhead() {
    Insert i;
    for (const Counted& c : counted_) {
        i.name = names_[c.name];
        i.line = c.line;
        i.block = c.block;
        const Insert* missing = check(i);
        if (missing != nullptr)
            fail(Status::Kind::BadBlock, missing->line,
                 "INSERT of block " + quotedValue(missing->name) + ", which the drawing does not define");
        placed_ = saturatingAdd(placed_, saturatingMultiply(c.cells, blocks_[i.block].faceCount));
        if (!overLimit_ && placed_ > maxPlaced_) {
            overLimit_ = true;
            limitLine_ = i.line;
            limitName_ = i.name;
        }
    }
    if (overLimit_) tooManyFaces();
    // The second reading places them again, one by one.
    placed_ = placedBefore_;
    counted_ = {};
    names_ = {};
    nameIndex_ = {};
    lookingAhead_ = mayLookAhead_ = false;
    writer_.resume();
}

void BlockTable::fail(Status::Kind kind, std::uint64_t line, std::string message) const {
    failPass(Status::error(kind, path_, line, std::move(message)));
}

std::uint32_t BlockTable::findBlock(const std::string& name) const {
    auto found = blockIndex_.find(lowerCase(name));
    return found == blockIndex_.end() ? kNoBlock : found->second;
}

void BlockTable::modelInsert(Insert&& i, bool last) {
    if (!last && deferred_) {
        defer(std::move(i));
        return;
    }
    const Insert* missing = check(i);
    if (missing != nullptr) {
        if (last)
            fail(Status::Kind::BadBlock, missing->line,
                 "INSERT of block " + quotedValue(missing->name) + ", which the drawing does not define");
        deferred_ = true;
        defer(std::move(i));
        return;
    }
    const std::uint64_t count = saturatingMultiply(i.cells(), blocks_[i.block].faceCount);
    placed_ = saturatingAdd(placed_, count);
    if (!overLimit_ && placed_ > maxPlaced_) {
        // Nothing more is written; the rest is only counted, to say how many it would be.
        overLimit_ = true;
        writer_.stop();
        limitLine_ = i.line;
        limitName_ = i.name;
    }
    if (!overLimit_) {
        placing_ = &i;
        placeInsert(i, Transform(), LayerFilter::kLayerZero);
    }
}

void BlockTable::defer(Insert&& i) {
    i.facesBefore = deferredFaces_.faces.size();
    deferredFaces_.inserts.push_back(std::move(i));
}

void BlockTable::placeDeferred() {
    deferred_ = false;
    std::size_t f = 0;
    // Model space's faces are on their own layers, "0" too.
    for (Insert& i : deferredFaces_.inserts) {
        for (; f < i.facesBefore; ++f)
            if (accepts(deferredFaces_, f, LayerFilter::kLayerZero))
                (void)writer_.writeFace(deferredFaces_.corners, deferredFaces_.faces[f], nullptr);
        modelInsert(std::move(i), true);
    }
    for (; f < deferredFaces_.faces.size(); ++f)
        if (accepts(deferredFaces_, f, LayerFilter::kLayerZero))
            (void)writer_.writeFace(deferredFaces_.corners, deferredFaces_.faces[f], nullptr);
}

void BlockTable::tooManyFaces() {
    fail(Status::Kind::TooManyFaces, limitLine_,
         "the INSERTs of this drawing would place " + countText(placed_) + " faces, more than " +
             std::to_string(maxPlaced_) + "; this INSERT of block " + quotedValue(limitName_) +
             " passes the limit");
}

// Checks the blocks an INSERT of model space reaches, counting the faces each places; gives
// the first INSERT of a block not (yet) defined, if there is one.
const Insert* BlockTable::check(Insert& i) {
    if (i.block == kNoBlock) i.block = findBlock(i.name);
    if (i.block == kNoBlock) return &i;
    return checkBlock(i.block, 1, i);
}

const Insert* BlockTable::checkBlock(std::uint32_t index, int depth, const Insert& via) {
    Block& b = blocks_[index];
    if (b.state == Block::State::Checked) {
        if (depth - 1 + b.levels > kMaxBlockNesting) tooDeep(via);
        return nullptr;
    }
    // Not complete yet: its bodies' faces come with their data.
    if (b.waitingBodies != 0) return &via;
    b.state = Block::State::Checking;
    checking_.push_back(index);
    int levels = 1;
    std::uint64_t count = b.faces.size();
    for (Insert& i : b.inserts) {
        if (i.block == kNoBlock) i.block = findBlock(i.name);
        const Insert* missing = nullptr;
        if (i.block == kNoBlock) {
            missing = &i;
        } else {
            if (blocks_[i.block].state == Block::State::Checking) insertsItself(i);
            if (depth + 1 > kMaxBlockNesting) tooDeep(i);
            missing = checkBlock(i.block, depth + 1, i);
        }
        if (missing != nullptr) {
            // Not known yet: the block may still come, so nothing is kept of this look.
            b.state = Block::State::Unchecked;
            checking_.pop_back();
            return missing;
        }
        const Block& child = blocks_[i.block];
        levels = std::max(levels, 1 + child.levels);
        count = saturatingAdd(count, saturatingMultiply(i.cells(), child.faceCount));
    }
    b.levels = levels;
    b.faceCount = count;
    b.state = Block::State::Checked;
    if (b.badRecords != 0)
        addLeftOut(notes_.badFaceRecords, notes_.firstBadFaceRecordLine, b.badRecords, b.firstBadRecordLine);
    addBodiesLeftOut(notes_.bodies, b.bodies);
    notes_.leftOut.add(b.leftOut);
    checking_.pop_back();
    return nullptr;
}

void BlockTable::tooDeep(const Insert& i) {
    fail(Status::Kind::BadBlock, i.line,
         "INSERT of block " + quotedValue(i.name) + " nests blocks deeper than " + std::to_string(kMaxBlockNesting) +
             " levels");
}

void BlockTable::insertsItself(const Insert& i) {
    const auto from = std::find(checking_.begin(), checking_.end(), i.block);
    std::string message = "block " + quotedValue(blocks_[i.block].name) + " inserts itself";
    if (from + 1 != checking_.end()) {
        message += from + 2 == checking_.end() ? " through block " : " through blocks ";
        for (auto at = from + 1; at != checking_.end(); ++at) {
            if (at != from + 1) message += ", ";
            message += quotedValue(blocks_[*at].name);
        }
    }
    fail(Status::Kind::BadBlock, i.line, message);
}

void BlockTable::cornerOutOfRange() {
    fail(Status::Kind::BadNumber, placing_->line,
         "INSERT of block " + quotedValue(placing_->name) + " places a corner out of range");
}

void BlockTable::placeInsert(const Insert& i, const Transform& parent, std::uint32_t parentLayer) {
    const Block& b = blocks_[i.block];
    if (b.faceCount == 0) return;
    // What a block holds on layer "0" takes the layer of the INSERT placing it, which may itself be
    // on "0" in a block and so take the layer of the INSERT placing that one.
    const std::uint32_t layer = i.layer == LayerFilter::kLayerZero ? parentLayer : i.layer;
    const Transform rotation = Transform::rotationZ(i.rotation);
    const Transform inner = rotation * Transform::scaling(i.scale) * Transform::translation(Vec3{} - b.base);
    const Transform toWorld = parent * Transform::objectToWorld(i.extrusion);
    const std::int64_t rows = std::max<std::int64_t>(i.rows, 1);
    const std::int64_t columns = std::max<std::int64_t>(i.columns, 1);
    // Row by row, and in each row column by column; the grid turns with the block but is not
    // scaled with it.
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t c = 0; c < columns; ++c) {
            const Vec3 offset = (r == 0 && c == 0)
                                    ? Vec3{}
                                    : rotation.apply({static_cast<double>(c) * i.columnSpacing,
                                                      static_cast<double>(r) * i.rowSpacing, 0});
            place(b, toWorld * (Transform::translation(i.at + offset) * inner), layer);
        }
    }
}

bool BlockTable::accepts(const Block& b, std::size_t face, std::uint32_t layer) const {
    if (layers_ == nullptr) return true;
    const std::uint32_t own = b.faceLayers[face];
    return layers_->accept(own == LayerFilter::kLayerZero ? layer : own);
}

void BlockTable::place(const Block& b, const Transform& t, std::uint32_t layer) {
    // A placement that moves nothing copies the values as the drawing wrote them.
    const Transform* moved = t.isIdentity() ? nullptr : &t;
    std::size_t f = 0;
    for (const Insert& i : b.inserts) {
        for (; f < i.facesBefore; ++f)
            if (accepts(b, f, layer) && !writer_.writeFace(b.corners, b.faces[f], moved)) cornerOutOfRange();
        placeInsert(i, t, layer);
    }
    for (; f < b.faces.size(); ++f)
        if (accepts(b, f, layer) && !writer_.writeFace(b.corners, b.faces[f], moved)) cornerOutOfRange();
}

}  // namespace tidex

// SPDX-License-Identifier: MIT
#pragma once

// The data of the solid modeller's bodies (3DSOLID, REGION, BODY and the surface entities), gathered
// while the faces pass reads a drawing. Older drawings keep a body's text form in the entity's own
// group 1 and 3 values; from R2013 on the entity holds only its handle, and the binary form comes
// in the ACDSDATA section near the end of the file. So a body is read either when its entity
// ends or when its record in ACDSDATA does; until then only its handle and where its faces go are
// kept. One body's data is held at a time.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cleaning/clean_options.h"
#include "cleaning/passes/acis_body.h"
#include "cleaning/passes/block_table.h"

namespace tidex {

// Whether an entity of this type holds a body (compared without regard to case).
bool isAcisBodyType(std::string_view type);

using BodiesLeftOut = CleanResult::Notes::BodiesLeftOut;

// Adds what the bodies of `from` left out to `into`, kind by kind.
void addBodiesLeftOut(std::vector<BodiesLeftOut>& into, const std::vector<BodiesLeftOut>& from);

class AcisEntities {
  public:
    // Model space's notes; a block's bodies are noted in the block, for when it is placed.
    explicit AcisEntities(CleanResult::Notes& notes) : notes_(notes) {}

    // A body entity starts; its faces go to `block` (nullptr: model space).
    void startBody(std::string_view type, Block* block);
    // One of its groups, application groups and extended data left out.
    void feedBody(int code, std::string_view value);
    // The entity ended. Gives its body when the entity held its data and it could be read in part
    // at least; nullptr when there is nothing to write yet. A body that is not `wanted` (one of
    // paper space) is dropped.
    // layer: the entity's, as the layer filter numbers it, kept for a body whose data comes later.
    const AcisBody* finishBody(bool wanted, std::uint32_t layer = 0);

    // Whether bodies wait for their data in ACDSDATA.
    bool waiting() const { return !waiting_.empty(); }
    // One pair of the ACDSDATA section after its name, to its ENDSEC (given too, as code 0).
    // Gives a body whose record ended with this pair, as finishBody() does.
    const AcisBody* feedData(int code, std::string_view value);

    // The drawing has been read: the bodies still waiting are noted as missing, and their blocks
    // wait no longer.
    void finish();

    // Of the body last given: where its faces go.
    Block* block() const { return block_; }
    // Of the body last given: the layer of its entity.
    std::uint32_t layer() const { return layer_; }

  private:
    struct Waiting {
        Block* block = nullptr;
        std::uint32_t kind = 0;
        std::uint32_t layer = 0;
    };

    std::uint32_t kindIndex(std::string_view type);
    std::vector<BodiesLeftOut>& notesOf(Block* block) { return block ? block->bodies : notes_.bodies; }
    BodiesLeftOut& entry(Block* block, std::uint32_t kind);
    // Notes what the body left out and gives it, or nullptr when it has no faces to write.
    const AcisBody* given(Block* block, std::uint32_t kind);
    void noteMissing(Block* block, std::uint32_t kind);
    const AcisBody* endRecord();

    CleanResult::Notes& notes_;
    AcisBodyReader reader_;
    AcisBody body_;
    Block* block_ = nullptr;
    std::uint32_t layer_ = 0;
    std::vector<std::string> kinds_;  // the body entity types met, in upper case

    // The body entity being read.
    std::uint32_t kind_ = 0;
    bool modeler_ = false;  // in its AcDbModelerGeometry groups
    bool handled_ = false;  // it has a handle
    std::uint64_t handle_ = 0;
    std::string text_;  // its group 1 and 3 values, one after the other
    struct TextGroup {
        int code;
        std::size_t offset, size;
    };
    std::vector<TextGroup> textGroups_;
    std::vector<AcisTextGroup> groups_;

    std::unordered_map<std::uint64_t, Waiting> waiting_;  // by handle

    // The ACDSDATA record being read.
    bool inRecord_ = false;
    std::string part_;  // the name of the record's part, its last group 2
    bool recordHandled_ = false;
    std::uint64_t recordHandle_ = 0;
    std::int64_t size_ = -1;  // the 94 of its ASM_Data
    bool hexBad_ = false;
    std::string bytes_;
};

}  // namespace tidex

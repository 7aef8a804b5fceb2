// SPDX-License-Identifier: MIT
#pragma once

// The flat faces of a solid modeller's body, as drawings keep it in 3DSOLID, REGION, BODY and the
// surface entities: the text form (SAT) in the entity's own groups, or the binary form (SAB) the
// newer drawings keep apart in their ACDSDATA section. Only faces on planes bounded by straight
// edges are read; they come out as their loops and as pieces of three or four corners, ready to be
// written as plain faces. Faces on curved surfaces, or with curved edges, are counted, not read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cleaning/passes/geometry.h"

namespace tidex {

// One value of the entity's text data as the drawing holds it: a group 1 value starts a line of
// the text, a group 3 value continues the line before it.
struct AcisTextGroup {
    int code = 1;
    std::string_view value;
};

// A piece of a face: a triangle (count 3) or a convex quadrilateral (count 4), its corners in
// order around the outward normal (counterclockwise seen from outside the body).
struct AcisPiece {
    std::array<Vec3, 4> corners{};
    int count = 3;
};

// One flat face, in the body's coordinates after the body's own transform.
struct AcisFace {
    // The outer boundary first, counterclockwise seen from outside, then the holes, clockwise.
    std::vector<std::vector<Vec3>> loops;
    // The face cut into pieces that cover it exactly once.
    std::vector<AcisPiece> pieces;
};

struct AcisBody {
    std::vector<AcisFace> faces;
    // Faces on a surface other than a plane, or bounded by an edge that is not straight.
    std::size_t curvedFacesLeftOut = 0;
    // Empty when the data was read; otherwise why it cannot be ("ACIS data cut short"). A body
    // that cannot be read gives no faces at all.
    std::string failure;

    bool ok() const { return failure.empty(); }
};

// Reads bodies; keeps its working memory from one body to the next, so a drawing of many small
// bodies costs no setup per body. One reader per thread.
class AcisBodyReader {
  public:
    // The entity's group 1 and 3 values in their order, as the drawing holds them: with the
    // drawing format's character substitution and its caret escapes, or plain text as some
    // writers leave it (told apart by the first character: plain text starts with a digit).
    AcisBody readText(std::span<const AcisTextGroup> groups);
    // Plain text, lines ended by line feeds (or carriage return and line feed).
    AcisBody readPlainText(std::string_view text);
    // The bytes of one body's binary record, from the "ACIS BinaryFile" (or "ASM BinaryFile4")
    // signature to its end-of-data mark.
    AcisBody readBinary(std::string_view bytes);

  private:
    // One value of a record: a pointer to another record, a number, a sense ("reversed" true,
    // "forward" false), a string (its place in the text) or any other word.
    struct Field {
        enum class Type : std::uint8_t { Pointer, Number, Flag, String, Word };
        Type type = Type::Word;
        double number = 0;          // a Number's value, a Flag's 1 or 0
        std::int64_t pointer = -1;  // a Pointer's record, -1 for none
        std::uint32_t offset = 0;   // a String's place in the data
        std::uint32_t length = 0;
    };
    struct Record {
        std::uint8_t kind = 0;
        std::uint32_t first = 0;  // its fields after the common ones, in fields_
        std::uint32_t count = 0;
    };

    AcisBody readRecords(std::uint32_t version, std::string_view data);

    std::string text_;
    std::string name_;
    std::vector<Field> fields_;
    std::vector<Record> records_;
    std::vector<std::uint8_t> visited_;
};

}  // namespace tidex

// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cleaning/clean_options.h"

namespace tidex {

// True when name matches pattern: "*" matches any run of characters (none too), "?" any one
// character, every other character itself, ASCII letters in either case.
bool layerMatches(std::string_view pattern, std::string_view name);

// The layers Super Clean meets, each under a small number, and whether its faces are written. The
// pass gives every entity the number of its layer once, so that a face costs one look at a table
// however long the patterns are. Layer "0" is always number kLayerZero: a block's entity on it
// takes the layer of the INSERT that places it.
class LayerFilter {
  public:
    static constexpr std::uint32_t kLayerZero = 0;

    // countOnly: every face is counted on its layer and none is written, to list the layers.
    explicit LayerFilter(const LayerPatterns& patterns, bool countOnly = false);

    // The number of the layer named so (by a LAYER table entry or an entity's group 8).
    std::uint32_t layer(std::string_view name) {
        if (haveLast_ && name == last_) return lastLayer_;
        return lookUp(name);
    }

    // Whether a face on the layer is written; counts it there.
    bool accept(std::uint32_t layer) {
        Layer& l = layers_[layer];
        ++l.faces;
        return l.passes && !countOnly_;
    }

    struct Layer {
        std::string name;  // as the drawing first spelled it
        std::uint64_t faces = 0;
        bool passes = true;
        bool named = false;  // the drawing names it (layer "0" is there unnamed, as the default)
    };
    // In the order met, layer "0" first; a layer "0" the drawing never names and has no faces on
    // is left out.
    std::vector<Layer> layersMet() const;

    // The patterns (include and exclude) that match none of the layers met.
    std::vector<std::string> unmatchedPatterns() const;

  private:
    std::uint32_t lookUp(std::string_view name);
    bool matches(const std::string& pattern, std::string_view name) const;
    bool passes(std::string_view name) const;

    LayerPatterns patterns_;
    bool countOnly_;
    std::vector<Layer> layers_;
    std::unordered_map<std::string, std::uint32_t> index_;  // by name in lower case
    // Entities come in runs on one layer: the last name looked up is tried first.
    bool haveLast_ = false;
    std::string last_;
    std::uint32_t lastLayer_ = kLayerZero;
};

}  // namespace tidex

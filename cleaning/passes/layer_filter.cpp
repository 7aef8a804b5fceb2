// SPDX-License-Identifier: MIT
#include "cleaning/passes/layer_filter.h"

#include "cleaning/read/text_compare.h"

namespace tidex {

bool layerMatches(std::string_view pattern, std::string_view name) {
    // Greedy, going back only to the last "*": a "*" further on can take whatever an earlier one
    // would, so the time stays linear in practice and never explodes on many stars.
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || asciiLower(pattern[p]) == asciiLower(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

LayerFilter::LayerFilter(const LayerPatterns& patterns, bool countOnly)
    : patterns_(patterns), countOnly_(countOnly) {
    layers_.push_back({"0", 0, passes("0"), false});
    index_.emplace("0", kLayerZero);
}

bool LayerFilter::matches(const std::string& pattern, std::string_view name) const {
    return patterns_.wholeNames ? equalIgnoringCase(pattern, name) : layerMatches(pattern, name);
}

bool LayerFilter::passes(std::string_view name) const {
    bool included = patterns_.include.empty();
    for (const std::string& p : patterns_.include)
        if (!included && matches(p, name)) included = true;
    if (!included) return false;
    for (const std::string& p : patterns_.exclude)
        if (matches(p, name)) return false;
    return true;
}

std::uint32_t LayerFilter::lookUp(std::string_view name) {
    std::string key(name);
    for (char& c : key) c = asciiLower(c);
    auto [at, added] = index_.emplace(std::move(key), static_cast<std::uint32_t>(layers_.size()));
    if (added) layers_.push_back({std::string(name), 0, passes(name), true});
    layers_[at->second].named = true;
    haveLast_ = true;
    last_.assign(name);
    lastLayer_ = at->second;
    return lastLayer_;
}

std::vector<LayerFilter::Layer> LayerFilter::layersMet() const {
    std::vector<Layer> met;
    for (const Layer& l : layers_)
        if (l.named || l.faces != 0) met.push_back(l);
    return met;
}

std::vector<std::string> LayerFilter::unmatchedPatterns() const {
    const std::vector<Layer> met = layersMet();
    std::vector<std::string> unmatched;
    for (const auto* list : {&patterns_.include, &patterns_.exclude})
        for (const std::string& p : *list) {
            bool found = false;
            for (const Layer& l : met)
                if (!found && matches(p, l.name)) found = true;
            if (!found) unmatched.push_back(p);
        }
    return unmatched;
}

}  // namespace tidex

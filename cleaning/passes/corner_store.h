// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "cleaning/output/stream_writer.h"
#include "cleaning/passes/geometry.h"
#include "cleaning/read/number_text.h"

namespace tidex {

// The vertices of a block, or of one entity's mesh: each as the text of its three values and,
// where a transform may move it, as numbers too. The text sits in one buffer, each value behind
// its length, with padding at the end so that every value can be appended with appendPadded().
class CornerStore {
  public:
    explicit CornerStore(bool keepValues) : keepValues_(keepValues), text_(kPad) {}

    void clear() {
        starts_.clear();
        values_.clear();
        used_ = 0;
    }
    std::uint32_t size() const { return static_cast<std::uint32_t>(starts_.size()); }

    // The texts are numbers already checked with isNumber(), which parseNumber() agrees with.
    void add(const std::string_view (&xyz)[3]) {
        starts_.push_back(used_);
        for (std::string_view t : xyz) put(t);
        if (keepValues_) {
            for (std::string_view t : xyz) {
                double v = 0;
                parseNumber(t, v);
                values_.push_back(v);
            }
        }
    }

    void texts(std::uint32_t vertex, std::string_view (&xyz)[3]) const {
        const char* p = text_.data() + starts_[vertex];
        for (std::string_view& t : xyz) {
            std::size_t n = static_cast<unsigned char>(*p++);
            if (n == kLongText) {
                std::uint32_t length;
                std::memcpy(&length, p, sizeof length);
                p += sizeof length;
                n = length;
            }
            t = {p, n};
            p += n;
        }
    }
    Vec3 value(std::uint32_t vertex) const {
        const double* v = values_.data() + 3 * static_cast<std::size_t>(vertex);
        return {v[0], v[1], v[2]};
    }

  private:
    static constexpr std::size_t kPad = 16;
    static_assert(kPad >= StreamWriter::kReadAhead);
    static constexpr std::size_t kLongText = 255;

    void put(std::string_view t) {
        const std::size_t need = t.size() + 1 + sizeof(std::uint32_t);
        if (used_ + need + kPad > text_.size()) text_.resize(std::max(2 * text_.size(), used_ + need + kPad));
        char* p = text_.data() + used_;
        if (t.size() < kLongText) {
            *p++ = static_cast<char>(t.size());
        } else {
            // A line is at most LineReader::kMaxLine long, far below 4 GiB.
            *p++ = static_cast<char>(kLongText);
            const auto length = static_cast<std::uint32_t>(t.size());
            std::memcpy(p, &length, sizeof length);
            p += sizeof length;
        }
        std::memcpy(p, t.data(), t.size());
        used_ = static_cast<std::size_t>(p - text_.data()) + t.size();
    }

    bool keepValues_;
    std::vector<char> text_;
    std::size_t used_ = 0;
    std::vector<std::size_t> starts_;
    std::vector<double> values_;
};

}  // namespace tidex

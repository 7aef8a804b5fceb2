// SPDX-License-Identifier: MIT
#pragma once

// Binary drawings written byte by byte, as the format lays them out, for tests that need one
// small enough to show a fault: the sentinel, then each group's code (one byte, 255 and two bytes
// for a larger code, or always two bytes) and its value in the form its group code gives it.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tidex::test {

class BinaryDrawing {
  public:
    enum class Codes { OneByte, TwoBytes };
    explicit BinaryDrawing(Codes codes) : codes_(codes), bytes_("AutoCAD Binary DXF\r\n\x1a\0", 22) {}

    BinaryDrawing& code(unsigned c) {
        if (codes_ == Codes::TwoBytes) {
            little(c, 2);
        } else if (c < 255) {
            little(c, 1);
        } else {
            bytes_ += '\xff';
            little(c, 2);
        }
        return *this;
    }
    BinaryDrawing& text(unsigned c, std::string_view value) {
        code(c);
        bytes_.append(value);
        bytes_ += '\0';
        return *this;
    }
    BinaryDrawing& real(unsigned c, double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        code(c);
        return little(bits, 8);
    }
    BinaryDrawing& int16(unsigned c, std::int16_t v) {
        return code(c).little(static_cast<std::uint16_t>(v), 2);
    }
    BinaryDrawing& int32(unsigned c, std::int32_t v) {
        return code(c).little(static_cast<std::uint32_t>(v), 4);
    }
    BinaryDrawing& int64(unsigned c, std::int64_t v) {
        return code(c).little(static_cast<std::uint64_t>(v), 8);
    }
    BinaryDrawing& boolean(unsigned c, std::uint8_t v) { return code(c).little(v, 1); }
    BinaryDrawing& chunk(unsigned c, std::string_view data) {
        code(c);
        bytes_ += static_cast<char>(data.size());
        bytes_.append(data);
        return *this;
    }
    // Bytes as they stand, for a group that is cut or damaged.
    BinaryDrawing& raw(std::string_view b) {
        bytes_.append(b);
        return *this;
    }
    // A face as a plain R12 writer gives it: its layer, then four corners.
    BinaryDrawing& face(std::string_view layer, double base) {
        text(0, "3DFACE").text(8, layer);
        for (unsigned corner = 0; corner < 4; ++corner)
            real(10 + corner, base + corner).real(20 + corner, -base).real(30 + corner, base / 8);
        return *this;
    }

    const std::string& bytes() const { return bytes_; }

  private:
    BinaryDrawing& little(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes_ += static_cast<char>((v >> (8 * i)) & 0xff);
        return *this;
    }

    Codes codes_;
    std::string bytes_;
};

}  // namespace tidex::test

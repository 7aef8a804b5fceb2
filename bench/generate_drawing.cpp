// SPDX-License-Identifier: MIT
// generate_drawing: writes a large, realistic DXF drawing for the benchmarks.
//
//   generate_drawing [--binary] FACES SEED OUTPUT
//
// The drawing has what exporters write: a HEADER with a few variables, a LAYER table, a BLOCKS
// section with two blocks, then an ENTITIES section of mostly 3DFACEs on layers of varying names,
// some with a colour, coordinates of varying length, a LINE now and then and a TEXT whose value
// holds commas and double quotes. Group codes are right-aligned to three places and every line
// ends with CR LF. The same FACES and SEED always give the same bytes.
//
// Two million faces give about 500 MB in about 60 million lines.
//
// With --binary the same drawing is written as a binary DXF file of R12's form (one-byte group
// codes): coordinates as doubles, integers in two bytes, texts ended by NUL.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// A small generator of our own, so the bytes do not depend on the standard library's
// distributions, which differ between implementations.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // A number from 0 to n - 1.
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }

  private:
    std::uint64_t state_;
};

constexpr const char* kLayers[] = {
    "0",
    "WALLS",
    "ROOF_TILES_SOUTH",
    "Layer_1",
    "Layer_12",
    "FLOOR-GROUND-SCREED",
    "GLASS",
    "FRAME_STEEL_01",
    "Terrain_North_Contours",
    "DOORS",
    "M-HVAC-DUCT-SUPPLY-AIR",
    "Furniture",
    "A-WALL-EXTERIOR-BRICK",
    "FACADE_PANELS",
    "S",
    "TREES_AND_SHRUBS",
};
constexpr unsigned kLayerCount = sizeof kLayers / sizeof kLayers[0];

constexpr const char* kTexts[] = {
    "Wing 3, bay C",
    "He said \"fit it here\", then left",
    "\"Quoted\" label",
    "Section A-A, scale 1:50, \"as built\"",
    "Note: see sheet 4, detail 12",
    "Room 101",
};
constexpr unsigned kTextCount = sizeof kTexts / sizeof kTexts[0];

class Writer {
  public:
    Writer(std::FILE* file, bool binary) : file_(file), binary_(binary) {
        buffer_.reserve(kFlushAt + 4096);
        if (binary_) buffer_.append("AutoCAD Binary DXF\r\n\x1a\0", 22);
    }

    void line(std::string_view text) {
        buffer_.append(text);
        buffer_.append("\r\n");
        if (buffer_.size() >= kFlushAt) flush();
    }
    // A group code, right-aligned to three places, then its value.
    void pair(int code, std::string_view value) {
        if (binary_) return binaryPair(code, value);
        char c[3] = {' ', ' ', static_cast<char>('0' + code % 10)};
        if (code >= 10) c[1] = static_cast<char>('0' + code / 10 % 10);
        if (code >= 100) c[0] = static_cast<char>('0' + code / 100 % 10);
        line(std::string_view(c, 3));
        line(value);
    }
    bool flush() {
        if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
            failed_ = true;
        buffer_.clear();
        return !failed_;
    }
    bool failed() const { return failed_; }

  private:
    // The group as binary: the code in one byte, the value typed by it (the generator writes
    // doubles for 10 to 59, 16-bit integers for 60 to 79 and texts otherwise).
    void binaryPair(int code, std::string_view value) {
        buffer_ += static_cast<char>(code);
        const std::string text(value);
        if (code >= 10 && code <= 59) {
            double d = std::strtod(text.c_str(), nullptr);
            char bytes[8];
            std::memcpy(bytes, &d, 8);  // the machines we measure on are little-endian
            buffer_.append(bytes, 8);
        } else if (code >= 60 && code <= 79) {
            long v = std::strtol(text.c_str(), nullptr, 10);
            buffer_ += static_cast<char>(v & 0xff);
            buffer_ += static_cast<char>((v >> 8) & 0xff);
        } else {
            buffer_.append(text);
            buffer_ += '\0';
        }
        if (buffer_.size() >= kFlushAt) flush();
    }

    static constexpr std::size_t kFlushAt = 1u << 20;
    std::FILE* file_;
    bool binary_;
    std::string buffer_;
    bool failed_ = false;
};

// A coordinate as exporters print them: mostly six decimals, sometimes more or none, whole
// parts of one to five digits, about a third negative. Written by hand: it runs 24 million times.
std::string_view coordinate(Random& r, char* text) {
    static constexpr std::uint64_t kPow10[] = {
        1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, 10000000000ull};
    unsigned wholeDigits = 1 + r.below(5);
    unsigned decimals = r.chance(80) ? 6 : r.below(11);
    std::uint64_t whole = r.next() % kPow10[wholeDigits];
    std::uint64_t fraction = r.next() % kPow10[decimals];
    char* p = text;
    if (r.chance(33) && (whole != 0 || fraction != 0)) *p++ = '-';
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    while (n > 0) *p++ = digits[--n];
    *p++ = '.';
    if (decimals == 0) {
        *p++ = '0';
    } else {
        for (unsigned i = decimals; i-- > 0;) {
            p[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        p += decimals;
    }
    return std::string_view(text, static_cast<std::size_t>(p - text));
}

void point(Writer& w, Random& r, int first) {
    char text[40];
    w.pair(first, coordinate(r, text));
    w.pair(first + 10, coordinate(r, text));
    w.pair(first + 20, coordinate(r, text));
}

// Integer values are right-aligned to six places, as many exporters write them.
std::string integer(int value) {
    char text[16];
    int n = std::snprintf(text, sizeof text, "%6d", value);
    return std::string(text, static_cast<std::size_t>(n));
}

void header(Writer& w) {
    w.pair(0, "SECTION");
    w.pair(2, "HEADER");
    w.pair(9, "$ACADVER");
    w.pair(1, "AC1009");
    w.pair(9, "$INSBASE");
    w.pair(10, "0.0");
    w.pair(20, "0.0");
    w.pair(30, "0.0");
    w.pair(9, "$EXTMIN");
    w.pair(10, "-9999.999999");
    w.pair(20, "-9999.999999");
    w.pair(30, "-9999.999999");
    w.pair(9, "$EXTMAX");
    w.pair(10, "9999.999999");
    w.pair(20, "9999.999999");
    w.pair(30, "9999.999999");
    w.pair(9, "$LUNITS");
    w.pair(70, integer(2));
    w.pair(9, "$TEXTSTYLE");
    w.pair(7, "STANDARD");
    w.pair(0, "ENDSEC");
}

void tables(Writer& w) {
    w.pair(0, "SECTION");
    w.pair(2, "TABLES");
    w.pair(0, "TABLE");
    w.pair(2, "LAYER");
    w.pair(70, integer(static_cast<int>(kLayerCount)));
    for (unsigned i = 0; i < kLayerCount; ++i) {
        w.pair(0, "LAYER");
        w.pair(2, kLayers[i]);
        w.pair(70, integer(0));
        w.pair(62, integer(static_cast<int>(i % 7 + 1)));
        w.pair(6, "CONTINUOUS");
    }
    w.pair(0, "ENDTAB");
    w.pair(0, "ENDSEC");
}

void face(Writer& w, Random& r, const char* layer) {
    w.pair(0, "3DFACE");
    w.pair(8, layer);
    if (r.chance(40)) w.pair(62, integer(1 + static_cast<int>(r.below(255))));
    for (int corner = 0; corner < 4; ++corner) point(w, r, 10 + corner);
}

void blocks(Writer& w, Random& r) {
    w.pair(0, "SECTION");
    w.pair(2, "BLOCKS");
    const char* names[] = {"DOOR_LEAF", "WINDOW-900x1200"};
    for (const char* name : names) {
        w.pair(0, "BLOCK");
        w.pair(8, "0");
        w.pair(2, name);
        w.pair(70, integer(0));
        w.pair(10, "0.0");
        w.pair(20, "0.0");
        w.pair(30, "0.0");
        face(w, r, "0");
        w.pair(0, "LINE");
        w.pair(8, "0");
        point(w, r, 10);
        point(w, r, 11);
        w.pair(0, "ENDBLK");
    }
    w.pair(0, "ENDSEC");
}

void entities(Writer& w, Random& r, unsigned long long faces) {
    w.pair(0, "SECTION");
    w.pair(2, "ENTITIES");
    // Faces come in runs on one layer, as exporters write them object by object.
    unsigned layer = 0;
    for (unsigned long long i = 0; i < faces; ++i) {
        if (r.chance(2)) layer = r.below(kLayerCount);
        face(w, r, kLayers[layer]);
        if (r.chance(5)) {
            w.pair(0, "LINE");
            w.pair(8, kLayers[r.below(kLayerCount)]);
            point(w, r, 10);
            point(w, r, 11);
        }
        if (r.chance(2)) {
            w.pair(0, "TEXT");
            w.pair(8, kLayers[r.below(kLayerCount)]);
            point(w, r, 10);
            w.pair(40, "2.5");
            w.pair(1, kTexts[r.below(kTextCount)]);
        }
    }
    w.pair(0, "ENDSEC");
}

}  // namespace

int main(int argc, char** argv) {
    const bool binary = argc > 1 && std::strcmp(argv[1], "--binary") == 0;
    if (binary) {
        --argc;
        ++argv;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: generate_drawing [--binary] FACES SEED OUTPUT\n");
        return 2;
    }
    char* end = nullptr;
    unsigned long long faces = std::strtoull(argv[1], &end, 10);
    if (*argv[1] == '\0' || *end != '\0') {
        std::fprintf(stderr, "generate_drawing: FACES must be a whole number, not \"%s\"\n", argv[1]);
        return 2;
    }
    unsigned long long seed = std::strtoull(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0') {
        std::fprintf(stderr, "generate_drawing: SEED must be a whole number, not \"%s\"\n", argv[2]);
        return 2;
    }
    std::FILE* file = std::fopen(argv[3], "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "generate_drawing: %s: %s\n", argv[3], std::strerror(errno));
        return 1;
    }
    Random r(seed);
    Writer w(file, binary);
    header(w);
    tables(w);
    blocks(w, r);
    entities(w, r, faces);
    w.pair(0, "EOF");
    bool ok = w.flush();
    if (std::fclose(file) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "generate_drawing: %s: writing failed\n", argv[3]);
        return 1;
    }
    return 0;
}

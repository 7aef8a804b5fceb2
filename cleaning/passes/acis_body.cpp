// SPDX-License-Identifier: MIT
#include "cleaning/passes/acis_body.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace tidex {

namespace {

// The oldest layout read here is that of version 7.0: every record carries an id after its
// attribute pointer, and every topology and geometry record a pattern pointer after that. Older
// bodies lay their records out otherwise; versions far above those written today are guesses.
constexpr std::uint32_t kOldestVersion = 700;
constexpr std::uint32_t kNewestVersion = 39999;

enum Kind : std::uint8_t {
    kOther,
    kBody,
    kLump,
    kShell,
    kFace,
    kLoop,
    kCoedge,
    kEdge,
    kVertex,
    kPoint,
    kTransform,
    kPlane,
    kSurface,  // any surface but a plane
    kStraight,
    kCurve,  // any curve but a straight line
};

const char* kindName(std::uint8_t kind) {
    switch (kind) {
        case kBody:
            return "body";
        case kLump:
            return "lump";
        case kShell:
            return "shell";
        case kFace:
            return "face";
        case kLoop:
            return "loop";
        case kCoedge:
            return "coedge";
        case kEdge:
            return "edge";
        case kVertex:
            return "vertex";
        case kPoint:
            return "point";
        case kTransform:
            return "transform";
        case kPlane:
        case kSurface:
            return "surface";
        case kStraight:
        case kCurve:
            return "curve";
        default:
            return "record of another kind";
    }
}

Kind classify(std::string_view name) {
    struct Named {
        std::string_view name;
        Kind kind;
    };
    static constexpr Named kNamed[] = {
        {"body", kBody},           {"lump", kLump},           {"shell", kShell},
        {"face", kFace},           {"loop", kLoop},           {"coedge", kCoedge},
        {"edge", kEdge},           {"vertex", kVertex},       {"point", kPoint},
        {"transform", kTransform}, {"plane-surface", kPlane}, {"straight-curve", kStraight},
    };
    for (const Named& n : kNamed)
        if (n.name == name) return n.kind;
    if (name == "surface" || name.ends_with("-surface")) return kSurface;
    if (name == "curve" || name.ends_with("-curve")) return kCurve;
    return kOther;
}

bool isEndMark(std::string_view name) {
    return name == "End-of-ACIS-data" || name == "End-of-ASM-data" || name == "Begin-of-ACIS-History-data";
}

// Why the data cannot be read; thrown inside the reader, caught at its doors.
struct Unreadable {
    std::string reason;
};

[[noreturn]] void unreadable(std::string reason) {
    throw Unreadable{std::move(reason)};
}
[[noreturn]] void cutShort() {
    unreadable("ACIS data cut short");
}

std::string versionReason(std::int64_t version) {
    return "unknown ACIS version " + std::to_string(version);
}

bool knownVersion(std::int64_t version) {
    return version >= kOldestVersion && version <= kNewestVersion;
}

bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v';
}

bool parseNumber(std::string_view token, double& value) {
    if (token.empty()) return false;
    const char* first = token.data();
    if (*first == '+') ++first;  // from_chars takes no plus sign
    const auto [end, error] = std::from_chars(first, token.data() + token.size(), value);
    return error == std::errc() && end == token.data() + token.size();
}

bool parseInteger(std::string_view token, std::int64_t& value) {
    if (token.empty()) return false;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    return error == std::errc() && end == token.data() + token.size();
}

// The drawing's substitution of the text's characters: a space stays, '@' to '_' become each
// other's mirror about 0x4F and 0x50, every other character is flipped in its low five bits and
// the next one; a caret and a space is a caret, a caret and '@' to '_' the control character
// below it, as text values write them.
void decodeInto(std::string_view value, std::string& out) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == '^' && i + 1 < value.size()) {
            const unsigned char next = static_cast<unsigned char>(value[i + 1]);
            if (next == ' ') {
                ++i;
            } else if (next >= 0x40 && next <= 0x5F) {
                c = static_cast<unsigned char>(next - 0x40);
                ++i;
            }
        }
        if (c == ' ')
            out.push_back(' ');
        else if (c >= 0x40 && c <= 0x5F)
            out.push_back(static_cast<char>(159 - c));
        else
            out.push_back(static_cast<char>(c ^ 0x5F));
    }
}

// An affine transform as the body's transform record holds it: the images of the three axes,
// then the translation. A point is x times the first image plus y times the second and so on.
struct Affine {
    double v[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    bool identity = true;

    Vec3 apply(Vec3 p) const {
        if (identity) return p;
        return {p.x * v[0] + p.y * v[3] + p.z * v[6] + v[9], p.x * v[1] + p.y * v[4] + p.z * v[7] + v[10],
                p.x * v[2] + p.y * v[5] + p.z * v[8] + v[11]};
    }
    bool mirrors() const {
        const Vec3 a{v[0], v[1], v[2]}, b{v[3], v[4], v[5]}, c{v[6], v[7], v[8]};
        const Vec3 bc = cross(b, c);
        return a.x * bc.x + a.y * bc.y + a.z * bc.z < 0;
    }
};

double dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

struct Point2 {
    double x;
    double y;
};

double cross2(Point2 a, Point2 b, Point2 c) {
    return (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
}

double signedArea(const std::vector<Point2>& pts, std::size_t first, std::size_t count) {
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Point2 a = pts[first + i];
        const Point2 b = pts[first + (i + 1) % count];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum / 2;
}

bool samePlace(Point2 a, Point2 b) {
    return a.x == b.x && a.y == b.y;
}

// Inside or on the border of the counterclockwise triangle a, b, c.
bool inTriangle(Point2 a, Point2 b, Point2 c, Point2 p) {
    const auto side = [](Point2 s, Point2 e, Point2 q) {
        return (e.x - s.x) * (q.y - s.y) - (e.y - s.y) * (q.x - s.x);
    };
    return side(a, b, p) >= 0 && side(b, c, p) >= 0 && side(c, a, p) >= 0;
}

// Joins each hole to the boundary by a cut from the hole's rightmost corner to a corner of the
// boundary it can see, so one ring of corners (the cut's ends twice) covers the face with its holes.
// The ring holds indices into pts; holes come clockwise, the boundary counterclockwise.
void bridgeHoles(const std::vector<Point2>& pts,
                 const std::vector<std::pair<std::size_t, std::size_t>>& loops,
                 std::vector<std::size_t>& ring) {
    ring.clear();
    for (std::size_t i = 0; i < loops[0].second; ++i) ring.push_back(loops[0].first + i);
    std::vector<std::pair<double, std::size_t>> holes;  // rightmost x, rightmost corner
    for (std::size_t h = 1; h < loops.size(); ++h) {
        std::size_t right = loops[h].first;
        for (std::size_t i = 0; i < loops[h].second; ++i)
            if (pts[loops[h].first + i].x > pts[right].x) right = loops[h].first + i;
        holes.emplace_back(pts[right].x, right);
    }
    // The rightmost hole first, so later cuts never cross earlier ones.
    std::sort(holes.begin(), holes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::size_t> joined;
    for (const auto& [rightX, m] : holes) {
        const Point2 mp = pts[m];
        std::size_t hole = 1;
        while (!(m >= loops[hole].first && m < loops[hole].first + loops[hole].second)) ++hole;
        // The nearest crossing of the boundary by a ray from the corner towards +x.
        double bestX = std::numeric_limits<double>::infinity();
        std::size_t bestEdge = ring.size();
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Point2 a = pts[ring[i]], b = pts[ring[(i + 1) % ring.size()]];
            if (a.y == b.y || (a.y > mp.y && b.y > mp.y) || (a.y < mp.y && b.y < mp.y)) continue;
            const double x = a.x + (mp.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x >= mp.x && x < bestX) {
                bestX = x;
                bestEdge = i;
            }
        }
        if (bestEdge == ring.size()) continue;  // a hole outside the boundary: nothing to cut it from
        const std::size_t ia = bestEdge, ib = (bestEdge + 1) % ring.size();
        std::size_t pick = pts[ring[ia]].x > pts[ring[ib]].x ? ia : ib;
        // A corner inside the triangle between the ray and that end would hide it; the one
        // nearest the ray's direction is seen.
        const Point2 ip{bestX, mp.y};
        const Point2 pp = pts[ring[pick]];
        Point2 t0 = mp, t1 = ip, t2 = pp;
        if (cross2(t0, t1, t2) < 0) std::swap(t1, t2);
        double bestSlope = std::numeric_limits<double>::infinity();
        double bestDistance = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Point2 q = pts[ring[i]];
            if (i == pick || q.x < mp.x || samePlace(q, pp) || !inTriangle(t0, t1, t2, q)) continue;
            const double dx = q.x - mp.x, dy = std::abs(q.y - mp.y);
            const double slope = dx > 0 ? dy / dx : (dy == 0 ? 0 : std::numeric_limits<double>::infinity());
            const double distance = dx * dx + dy * dy;
            if (slope < bestSlope || (slope == bestSlope && distance < bestDistance)) {
                bestSlope = slope;
                bestDistance = distance;
                pick = i;
            }
        }
        joined.clear();
        joined.insert(joined.end(), ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(pick) + 1);
        const std::size_t first = loops[hole].first, count = loops[hole].second;
        for (std::size_t k = 0; k <= count; ++k) joined.push_back(first + (m - first + k) % count);
        joined.push_back(ring[pick]);
        joined.insert(joined.end(), ring.begin() + static_cast<std::ptrdiff_t>(pick) + 1, ring.end());
        ring.swap(joined);
    }
}

// Cuts the counterclockwise ring into triangles by clipping ears. A corner whose two edges run on
// in one line is dropped when nothing else can be clipped; when even that is not possible (the
// ring crosses itself), the corner at hand is clipped anyway, so the cutting always ends.
void clipEars(const std::vector<Point2>& pts, const std::vector<std::size_t>& ring, double eps,
              std::vector<std::array<std::size_t, 3>>& triangles) {
    const std::size_t n = ring.size();
    std::vector<std::size_t> prev(n), next(n);
    std::vector<char> reflex(n);
    for (std::size_t i = 0; i < n; ++i) {
        prev[i] = (i + n - 1) % n;
        next[i] = (i + 1) % n;
    }
    const auto at = [&](std::size_t i) { return pts[ring[i]]; };
    std::size_t reflexCount = 0;
    const auto updateReflex = [&](std::size_t i) {
        const bool r = cross2(at(prev[i]), at(i), at(next[i])) <= eps;
        reflexCount += static_cast<std::size_t>(r) - static_cast<std::size_t>(reflex[i] != 0);
        reflex[i] = r;
    };
    for (std::size_t i = 0; i < n; ++i) updateReflex(i);
    const auto isEar = [&](std::size_t i) {
        const std::size_t a = prev[i], c = next[i];
        const Point2 pa = at(a), pb = at(i), pc = at(c);
        if (cross2(pa, pb, pc) <= eps) return false;
        if (reflexCount == 0) return true;
        for (std::size_t j = next[c]; j != a; j = next[j]) {
            if (!reflex[j]) continue;
            const Point2 q = at(j);
            if (samePlace(q, pa) || samePlace(q, pb) || samePlace(q, pc)) continue;
            if (inTriangle(pa, pb, pc, q)) return false;
        }
        return true;
    };
    const auto removeCorner = [&](std::size_t i) {
        const std::size_t a = prev[i], c = next[i];
        next[a] = c;
        prev[c] = a;
        if (reflex[i]) --reflexCount;
        reflex[i] = 0;
        updateReflex(a);
        updateReflex(c);
        return c;
    };
    std::size_t remaining = n, i = 0, tried = 0;
    while (remaining > 3) {
        if (isEar(i)) {
            triangles.push_back({ring[prev[i]], ring[i], ring[next[i]]});
            i = removeCorner(i);
            --remaining;
            tried = 0;
            continue;
        }
        i = next[i];
        if (++tried <= remaining) continue;
        std::size_t flat = i;
        bool found = false;
        for (std::size_t k = 0; k < remaining; ++k, flat = next[flat]) {
            if (std::abs(cross2(at(prev[flat]), at(flat), at(next[flat]))) <= eps) {
                found = true;
                break;
            }
        }
        if (found) {
            i = removeCorner(flat);
        } else {
            if (cross2(at(prev[i]), at(i), at(next[i])) > 0)
                triangles.push_back({ring[prev[i]], ring[i], ring[next[i]]});
            i = removeCorner(i);
        }
        --remaining;
        tried = 0;
    }
    if (cross2(at(prev[i]), at(i), at(next[i])) > eps)
        triangles.push_back({ring[prev[i]], ring[i], ring[next[i]]});
}

// Makes one face out of its loops as the coedges give them (body coordinates, before the body's
// transform) and the side of the plane that faces outward.
bool buildFace(std::vector<std::vector<Vec3>>& raw, Vec3 outward, const Affine& transform, AcisFace& face) {
    // Corners repeated one after the other (and a closing corner equal to the first) add nothing.
    for (auto& loop : raw) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < loop.size(); ++i)
            if (kept == 0 || !(loop[i] == loop[kept - 1])) loop[kept++] = loop[i];
        while (kept > 1 && loop[kept - 1] == loop[0]) --kept;
        loop.resize(kept);
    }
    std::erase_if(raw, [](const std::vector<Vec3>& loop) { return loop.size() < 3; });
    if (raw.empty()) return false;
    if (dot(outward, outward) == 0 || !std::isfinite(dot(outward, outward))) {
        // A plane without a direction: take the turn of its longest loop.
        const auto& loop = *std::max_element(
            raw.begin(), raw.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
        for (std::size_t i = 0; i < loop.size(); ++i)
            outward = outward + cross(loop[i], loop[(i + 1) % loop.size()]);
    }
    const Vec3 w = normalized(outward);
    if (dot(w, w) == 0 || !std::isfinite(dot(w, w))) return false;
    // Axes in the plane that, with the outward normal, turn right-handed: counterclockwise in
    // them is counterclockwise seen from outside.
    const Vec3 helper = std::abs(w.x) < 0.6 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const Vec3 u = normalized(cross(helper, w));
    const Vec3 v = cross(w, u);
    const Vec3 origin = raw[0][0];

    std::vector<Point2> pts;
    std::vector<std::pair<std::size_t, std::size_t>> loops;  // first, count
    std::vector<double> areas;
    for (const auto& loop : raw) {
        loops.emplace_back(pts.size(), loop.size());
        for (const Vec3& p : loop) pts.push_back({dot(p - origin, u), dot(p - origin, v)});
        areas.push_back(signedArea(pts, loops.back().first, loop.size()));
    }
    // The outer loop is the one of the largest area; the order of the records does not tell.
    std::size_t outer = 0;
    for (std::size_t i = 1; i < raw.size(); ++i)
        if (std::abs(areas[i]) > std::abs(areas[outer])) outer = i;
    if (!(std::abs(areas[outer]) > 0) || !std::isfinite(areas[outer])) return false;
    std::rotate(loops.begin(), loops.begin() + static_cast<std::ptrdiff_t>(outer),
                loops.begin() + static_cast<std::ptrdiff_t>(outer) + 1);
    std::rotate(areas.begin(), areas.begin() + static_cast<std::ptrdiff_t>(outer),
                areas.begin() + static_cast<std::ptrdiff_t>(outer) + 1);
    std::rotate(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(outer),
                raw.begin() + static_cast<std::ptrdiff_t>(outer) + 1);
    // The boundary counterclockwise, the holes clockwise, whatever the data's own turn.
    for (std::size_t l = 0; l < loops.size(); ++l) {
        if ((l == 0) == (areas[l] > 0)) continue;
        std::reverse(pts.begin() + static_cast<std::ptrdiff_t>(loops[l].first),
                     pts.begin() + static_cast<std::ptrdiff_t>(loops[l].first + loops[l].second));
        std::reverse(raw[l].begin(), raw[l].end());
    }

    // A mirroring transform turns the outside's view around: every loop and piece turns back.
    const bool mirrors = transform.mirrors();
    std::vector<Vec3> placed;
    placed.reserve(pts.size());
    face.loops.clear();
    for (auto& loop : raw) {
        for (Vec3& p : loop) {
            p = transform.apply(p);
            // Far beyond anything a drawing can hold: a face there cannot be written.
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
            placed.push_back(p);
        }
        if (mirrors) std::reverse(loop.begin(), loop.end());
        face.loops.push_back(loop);
    }

    double minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y;
    for (const Point2& p : pts) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const double extent = std::max(maxX - minX, maxY - minY);
    const double eps = extent * extent * 1e-14;

    const auto emit = [&](std::initializer_list<std::size_t> corners) {
        AcisPiece piece;
        piece.count = static_cast<int>(corners.size());
        std::size_t k = 0;
        for (std::size_t c : corners) piece.corners[k++] = placed[c];
        if (mirrors) std::reverse(piece.corners.begin(), piece.corners.begin() + piece.count);
        face.pieces.push_back(piece);
    };
    if (loops.size() == 1 && loops[0].second == 4) {
        bool convex = true;
        for (std::size_t i = 0; i < 4; ++i)
            convex = convex && cross2(pts[i], pts[(i + 1) % 4], pts[(i + 2) % 4]) > eps;
        if (convex) {
            emit({0, 1, 2, 3});
            return true;
        }
    }
    std::vector<std::size_t> ring;
    bridgeHoles(pts, loops, ring);
    std::vector<std::array<std::size_t, 3>> triangles;
    clipEars(pts, ring, eps, triangles);
    for (const auto& t : triangles) emit({t[0], t[1], t[2]});
    return true;
}

}  // namespace

AcisBody AcisBodyReader::readText(std::span<const AcisTextGroup> groups) {
    std::size_t size = 0;
    for (const AcisTextGroup& g : groups) size += g.value.size() + 1;
    text_.clear();
    text_.reserve(size);
    std::size_t firstChar = 0;
    while (!groups.empty() && firstChar < groups[0].value.size() && groups[0].value[firstChar] == ' ')
        ++firstChar;
    const bool plain = !groups.empty() && firstChar < groups[0].value.size() &&
                       groups[0].value[firstChar] >= '0' && groups[0].value[firstChar] <= '9';
    bool firstLine = true;
    for (const AcisTextGroup& g : groups) {
        if (g.code != 3 && !firstLine) text_.push_back('\n');
        firstLine = false;
        if (plain)
            text_.append(g.value);
        else
            decodeInto(g.value, text_);
    }
    std::string text = std::move(text_);
    AcisBody body = readPlainText(text);
    text_ = std::move(text);
    return body;
}

AcisBody AcisBodyReader::readPlainText(std::string_view text) {
    try {
        if (text.size() > std::numeric_limits<std::uint32_t>::max()) unreadable("ACIS data too large");
        fields_.clear();
        records_.clear();
        std::size_t pos = 0;
        // The next run of characters up to a space or line end; empty at the end of the text.
        const auto token = [&]() -> std::string_view {
            while (pos < text.size() && isSpace(text[pos])) ++pos;
            const std::size_t start = pos;
            while (pos < text.size() && !isSpace(text[pos])) ++pos;
            return text.substr(start, pos - start);
        };
        // "@12 ACIS 32.0 NT": the count, one space, then that many characters.
        const auto lengthString = [&](std::string_view count, std::uint32_t& offset, std::uint32_t& length) {
            std::int64_t n = 0;
            if (!parseInteger(count.substr(1), n) || n < 0) {
                if (pos == text.size()) cutShort();
                unreadable("bad ACIS string length " + std::string(count));
            }
            if (pos >= text.size() || static_cast<std::uint64_t>(n) > text.size() - pos - 1) cutShort();
            offset = static_cast<std::uint32_t>(pos + 1);
            length = static_cast<std::uint32_t>(n);
            pos += 1 + static_cast<std::size_t>(n);
        };

        // A header value that does not read is only cut short when the text ends with it.
        const auto bad = [&](std::string reason) {
            if (pos == text.size()) cutShort();
            unreadable(std::move(reason));
        };
        std::int64_t version = 0;
        const std::string_view first = token();
        if (first.empty()) cutShort();
        if (!parseInteger(first, version)) bad("not ACIS text data: it starts with no version number");
        if (!knownVersion(version)) bad(versionReason(version));
        for (int i = 0; i < 3; ++i) {
            std::int64_t count = 0;
            const std::string_view t = token();
            if (t.empty()) cutShort();
            if (!parseInteger(t, count)) bad("bad ACIS header: " + std::string(t) + " is no count");
        }
        for (int i = 0; i < 3; ++i) {
            const std::string_view t = token();
            if (t.empty()) cutShort();
            if (t[0] != '@') bad("bad ACIS header: " + std::string(t) + " where a string belongs");
            std::uint32_t offset = 0, length = 0;
            lengthString(t, offset, length);
        }
        for (int i = 0; i < 3; ++i) {
            double value = 0;
            const std::string_view t = token();
            if (t.empty()) cutShort();
            if (!parseNumber(t, value)) bad("bad ACIS header: " + std::string(t) + " is no number");
        }

        bool ended = false;
        while (!ended) {
            std::string_view name = token();
            if (name.empty()) cutShort();
            std::int64_t sequence = 0;
            // Some writers number their records: "-5 face ...".
            if (name[0] == '-' && parseInteger(name, sequence)) name = token();
            if (name.empty()) cutShort();
            if (isEndMark(name)) break;
            const std::size_t index = records_.size();
            Record record;
            record.kind = classify(name);
            record.first = static_cast<std::uint32_t>(fields_.size());
            std::size_t common = 0;  // the attribute pointer, and the id
            for (;;) {
                const std::string_view t = token();
                if (t == "#") break;
                // Whatever the last word of the text is, the record's "#" has still to come.
                if (pos == text.size()) cutShort();
                Field f;
                std::int64_t p = 0;
                if (t[0] == '$' && parseInteger(t.substr(1), p)) {
                    f.type = Field::Type::Pointer;
                    f.pointer = p;
                } else if (t[0] == '@' && t.size() > 1 && t[1] >= '0' && t[1] <= '9') {
                    f.type = Field::Type::String;
                    lengthString(t, f.offset, f.length);
                } else if (parseNumber(t, f.number)) {
                    f.type = Field::Type::Number;
                } else if (t == "reversed" || t == "forward") {
                    f.type = Field::Type::Flag;
                    f.number = t == "reversed" ? 1 : 0;
                } else {
                    f.type = Field::Type::Word;
                }
                if (common == 0) {
                    if (f.type != Field::Type::Pointer)
                        unreadable("record " + std::to_string(index) + " has no attribute pointer");
                    ++common;
                    continue;
                }
                if (common == 1) {
                    ++common;
                    if (f.type == Field::Type::Number) continue;  // the record's id
                }
                fields_.push_back(f);
            }
            if (common == 0) unreadable("record " + std::to_string(index) + " has no attribute pointer");
            record.count = static_cast<std::uint32_t>(fields_.size() - record.first);
            records_.push_back(record);
            ended = false;
        }
        return readRecords(static_cast<std::uint32_t>(version), text);
    } catch (Unreadable& u) {
        AcisBody body;
        body.failure = std::move(u.reason);
        return body;
    }
}

AcisBody AcisBodyReader::readBinary(std::string_view bytes) {
    try {
        if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) unreadable("ACIS data too large");
        fields_.clear();
        records_.clear();
        std::size_t pos = 0;
        const auto need = [&](std::size_t n) {
            if (bytes.size() - pos < n) cutShort();
        };
        const auto byte = [&]() {
            need(1);
            return static_cast<unsigned char>(bytes[pos++]);
        };
        const auto int32 = [&]() {
            need(4);
            std::uint32_t u = 0;
            for (int i = 3; i >= 0; --i)
                u = (u << 8) | static_cast<unsigned char>(bytes[pos + static_cast<std::size_t>(i)]);
            pos += 4;
            return static_cast<std::int32_t>(u);
        };
        const auto float64 = [&]() {
            need(8);
            std::uint64_t u = 0;
            for (int i = 7; i >= 0; --i)
                u = (u << 8) | static_cast<unsigned char>(bytes[pos + static_cast<std::size_t>(i)]);
            pos += 8;
            double d = 0;
            std::memcpy(&d, &u, sizeof d);
            return d;
        };
        const auto skip = [&](std::size_t n) {
            need(n);
            pos += n;
        };

        constexpr std::string_view kSignatures[] = {"ACIS BinaryFile", "ASM BinaryFile4"};
        bool signed_ = false;
        for (std::string_view s : kSignatures) {
            if (bytes.substr(0, s.size()) == s) {
                pos = s.size();
                signed_ = true;
            } else if (bytes.size() < s.size() && s.substr(0, bytes.size()) == bytes && !bytes.empty()) {
                cutShort();
            }
        }
        if (!signed_) {
            if (bytes.substr(0, 14) == "ASM BinaryFile")
                unreadable("unsupported ACIS binary form " + std::string(bytes.substr(0, 15)));
            unreadable("not ACIS binary data: no \"ACIS BinaryFile\" at the start");
        }
        const std::int32_t version = int32();
        if (!knownVersion(version)) unreadable(versionReason(version));
        skip(12);  // the counts of records and bodies, and the flags
        for (int i = 0; i < 3; ++i) {
            if (byte() != 0x07) unreadable("bad ACIS binary header: a string missing");
            skip(byte());
        }
        for (int i = 0; i < 3; ++i) {
            if (byte() != 0x06) unreadable("bad ACIS binary header: a number missing");
            skip(8);
        }

        for (;;) {
            const std::size_t index = records_.size();
            name_.clear();
            // A name comes in parts: "plane" then the last part "surface".
            for (;;) {
                const unsigned char tag = byte();
                if (tag != 0x0D && tag != 0x0E) {
                    unreadable("record " + std::to_string(index) + " does not start with its name");
                }
                const std::size_t n = byte();
                need(n);
                if (!name_.empty()) name_.push_back('-');
                name_.append(bytes.substr(pos, n));
                pos += n;
                if (tag == 0x0D) break;
            }
            if (isEndMark(name_)) break;
            Record record;
            record.kind = classify(name_);
            record.first = static_cast<std::uint32_t>(fields_.size());
            std::size_t common = 0;
            for (;;) {
                const unsigned char tag = byte();
                if (tag == 0x11) break;
                Field f;
                switch (tag) {
                    case 0x01:
                    case 0x02:
                        f.type = Field::Type::Number;
                        f.number = byte();
                        break;
                    case 0x03:
                        skip(2);
                        f.type = Field::Type::Word;
                        break;
                    case 0x04:
                        f.type = Field::Type::Number;
                        f.number = int32();
                        break;
                    case 0x05:
                        skip(4);
                        f.type = Field::Type::Word;
                        break;
                    case 0x06:
                    case 0x17:
                        f.type = Field::Type::Number;
                        f.number = float64();
                        break;
                    case 0x07:
                    case 0x12: {
                        const std::size_t n = tag == 0x07 ? byte() : static_cast<std::uint32_t>(int32());
                        need(n);
                        f.type = Field::Type::String;
                        f.offset = static_cast<std::uint32_t>(pos);
                        f.length = static_cast<std::uint32_t>(n);
                        pos += n;
                        break;
                    }
                    case 0x0A:
                    case 0x0B:
                        f.type = Field::Type::Flag;
                        f.number = tag == 0x0A ? 1 : 0;
                        break;
                    case 0x0C:
                        f.type = Field::Type::Pointer;
                        f.pointer = int32();
                        break;
                    case 0x0D:
                    case 0x0E:
                        skip(byte());
                        f.type = Field::Type::Word;
                        break;
                    case 0x0F:
                    case 0x10:
                    case 0x15:
                        if (tag == 0x15) skip(4);
                        f.type = Field::Type::Word;
                        break;
                    case 0x13:
                    case 0x14:
                        if (common == 0)
                            unreadable("record " + std::to_string(index) + " has no attribute pointer");
                        common = 2;
                        need(24);
                        for (int k = 0; k < 3; ++k) {
                            Field c;
                            c.type = Field::Type::Number;
                            c.number = float64();
                            fields_.push_back(c);
                        }
                        continue;
                    default: {
                        static constexpr char kHex[] = "0123456789abcdef";
                        unreadable(std::string("unknown ACIS binary tag 0x") + kHex[tag >> 4] +
                                   kHex[tag & 15] + " in record " + std::to_string(index));
                    }
                }
                if (common == 0) {
                    if (f.type != Field::Type::Pointer)
                        unreadable("record " + std::to_string(index) + " has no attribute pointer");
                    ++common;
                    continue;
                }
                if (common == 1) {
                    ++common;
                    if (f.type == Field::Type::Number && tag == 0x04) continue;  // the record's id
                }
                fields_.push_back(f);
            }
            record.count = static_cast<std::uint32_t>(fields_.size() - record.first);
            records_.push_back(record);
        }
        return readRecords(static_cast<std::uint32_t>(version), bytes);
    } catch (Unreadable& u) {
        AcisBody body;
        body.failure = std::move(u.reason);
        return body;
    }
}

AcisBody AcisBodyReader::readRecords(std::uint32_t version, std::string_view data) {
    (void)version;  // every version read here has the pattern pointer
    AcisBody body;
    const std::size_t count = records_.size();
    visited_.assign(count, 0);

    const auto where = [](std::size_t r) { return "record " + std::to_string(r); };
    // The k-th pointer of a record's own fields, past the pattern pointer that all but the
    // transform carry; -1 for none.
    const auto pointer = [&](std::size_t r, std::size_t k) -> std::int64_t {
        const Record& rec = records_[r];
        std::size_t seen = 0;
        const std::size_t skip = rec.kind == kTransform ? 0 : 1;
        for (std::size_t i = 0; i < rec.count; ++i) {
            const Field& f = fields_[rec.first + i];
            if (f.type != Field::Type::Pointer) continue;
            if (seen++ != k + skip) continue;
            if (f.pointer < -1) unreadable(where(r) + " holds the bad pointer " + std::to_string(f.pointer));
            if (f.pointer >= static_cast<std::int64_t>(count)) unreadable(where(r) + " points past the end");
            return f.pointer;
        }
        unreadable(where(r) + ", a " + kindName(rec.kind) + ", is too short");
    };
    const auto expect = [&](std::size_t from, std::int64_t to, Kind kind) {
        const std::uint8_t found = records_[static_cast<std::size_t>(to)].kind;
        const bool fits =
            found == kind || (kind == kSurface && found == kPlane) || (kind == kCurve && found == kStraight);
        if (!fits)
            unreadable(where(from) + " points to " + where(static_cast<std::size_t>(to)) + ", a " +
                       kindName(found) + ", where a " + kindName(kind) + " belongs");
    };
    const auto visit = [&](std::int64_t r) {
        if (visited_[static_cast<std::size_t>(r)])
            unreadable("ACIS records form a cycle at " + where(static_cast<std::size_t>(r)));
        visited_[static_cast<std::size_t>(r)] = 1;
    };
    const auto flag = [&](std::size_t r) {
        const Record& rec = records_[r];
        for (std::size_t i = 0; i < rec.count; ++i)
            if (fields_[rec.first + i].type == Field::Type::Flag) return fields_[rec.first + i].number != 0;
        return false;
    };
    double numbers[12];
    const auto readNumbers = [&](std::size_t r, std::size_t n) {
        const Record& rec = records_[r];
        std::size_t got = 0;
        for (std::size_t i = 0; i < rec.count && got < n; ++i)
            if (fields_[rec.first + i].type == Field::Type::Number)
                numbers[got++] = fields_[rec.first + i].number;
        if (got < n && rec.kind == kTransform) {
            // The binary form keeps the transform as one string of numbers and words.
            got = 0;
            for (std::size_t i = 0; i < rec.count && got == 0; ++i) {
                const Field& f = fields_[rec.first + i];
                if (f.type != Field::Type::String) continue;
                std::string_view s = data.substr(f.offset, f.length);
                while (got < n && !s.empty()) {
                    const std::size_t start = s.find_first_not_of(' ');
                    if (start == std::string_view::npos) break;
                    s.remove_prefix(start);
                    const std::size_t end = std::min(s.find(' '), s.size());
                    if (!parseNumber(s.substr(0, end), numbers[got])) break;
                    ++got;
                    s.remove_prefix(end);
                }
                if (got < n) got = 0;
            }
        }
        if (got < n) unreadable(where(r) + ", a " + kindName(rec.kind) + ", is too short");
        for (std::size_t i = 0; i < n; ++i)
            if (!std::isfinite(numbers[i])) unreadable(where(r) + " holds a number out of range");
    };

    std::vector<std::vector<Vec3>> loops;
    Vec3 faceOutward;
    const auto readFace = [&](std::size_t f) {
        const std::int64_t surface = pointer(f, 4);
        if (surface < 0) {
            ++body.curvedFacesLeftOut;
            return;
        }
        expect(f, surface, kSurface);
        if (records_[static_cast<std::size_t>(surface)].kind != kPlane) {
            ++body.curvedFacesLeftOut;
            return;
        }
        readNumbers(static_cast<std::size_t>(surface), 6);
        faceOutward = {numbers[3], numbers[4], numbers[5]};
        // A reversed face looks out on the other side of its plane.
        if (flag(f)) faceOutward = -1.0 * faceOutward;
        loops.clear();
        bool straight = true;
        for (std::int64_t lp = pointer(f, 1), from = static_cast<std::int64_t>(f); lp >= 0 && straight;
             from = lp, lp = pointer(static_cast<std::size_t>(lp), 0)) {
            expect(static_cast<std::size_t>(from), lp, kLoop);
            visit(lp);
            const std::int64_t first = pointer(static_cast<std::size_t>(lp), 1);
            if (first < 0) continue;
            loops.emplace_back();
            std::int64_t ce = first, prev = lp;
            do {
                expect(static_cast<std::size_t>(prev), ce, kCoedge);
                visit(ce);
                const std::size_t c = static_cast<std::size_t>(ce);
                const std::int64_t edge = pointer(c, 3);
                if (edge < 0) unreadable(where(c) + ", a coedge, has no edge");
                expect(c, edge, kEdge);
                const std::size_t e = static_cast<std::size_t>(edge);
                const std::int64_t curve = pointer(e, 3);
                if (curve >= 0) expect(e, curve, kCurve);
                if (curve < 0 || records_[static_cast<std::size_t>(curve)].kind != kStraight) {
                    straight = false;
                    break;
                }
                const std::int64_t vertex = pointer(e, flag(c) ? 1 : 0);
                if (vertex < 0) unreadable(where(e) + ", an edge, has no vertex");
                expect(e, vertex, kVertex);
                const std::int64_t point = pointer(static_cast<std::size_t>(vertex), 1);
                if (point < 0)
                    unreadable(where(static_cast<std::size_t>(vertex)) + ", a vertex, has no point");
                expect(static_cast<std::size_t>(vertex), point, kPoint);
                readNumbers(static_cast<std::size_t>(point), 3);
                loops.back().push_back({numbers[0], numbers[1], numbers[2]});
                prev = ce;
                ce = pointer(c, 0);
                if (ce < 0) unreadable(where(static_cast<std::size_t>(lp)) + ", a loop, is not closed");
            } while (ce != first);
        }
        if (!straight) ++body.curvedFacesLeftOut;
    };

    for (std::size_t b = 0; b < count; ++b) {
        if (records_[b].kind != kBody) continue;
        Affine transform;
        const std::int64_t t = pointer(b, 2);
        if (t >= 0) {
            expect(b, t, kTransform);
            readNumbers(static_cast<std::size_t>(t), 12);
            std::copy(numbers, numbers + 12, transform.v);
            const double identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
            transform.identity = std::equal(numbers, numbers + 12, identity);
        }
        for (std::int64_t l = pointer(b, 0), from = static_cast<std::int64_t>(b); l >= 0;
             from = l, l = pointer(static_cast<std::size_t>(l), 0)) {
            expect(static_cast<std::size_t>(from), l, kLump);
            visit(l);
            for (std::int64_t s = pointer(static_cast<std::size_t>(l), 1), sFrom = l; s >= 0;
                 sFrom = s, s = pointer(static_cast<std::size_t>(s), 0)) {
                expect(static_cast<std::size_t>(sFrom), s, kShell);
                visit(s);
                for (std::int64_t f = pointer(static_cast<std::size_t>(s), 2), fFrom = s; f >= 0;
                     fFrom = f, f = pointer(static_cast<std::size_t>(f), 0)) {
                    expect(static_cast<std::size_t>(fFrom), f, kFace);
                    visit(f);
                    const std::size_t before = body.curvedFacesLeftOut;
                    loops.clear();
                    readFace(static_cast<std::size_t>(f));
                    if (body.curvedFacesLeftOut != before || loops.empty()) continue;
                    AcisFace face;
                    if (buildFace(loops, faceOutward, transform, face)) body.faces.push_back(std::move(face));
                }
            }
        }
    }
    return body;
}

}  // namespace tidex

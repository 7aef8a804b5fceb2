#include "ui/face_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include "cleaning/clean_pass.h"
#include "cleaning/drawing_text.h"

namespace tidex {

void FaceBounds::add(const std::array<double, 3>& point) {
    if (empty) {
        min = max = point;
        empty = false;
        return;
    }
    for (int i = 0; i < 3; ++i) {
        min[i] = std::min(min[i], point[i]);
        max[i] = std::max(max[i], point[i]);
    }
}

void FaceBounds::add(const FaceBounds& other) {
    if (other.empty) return;
    add(other.min);
    add(other.max);
}

std::array<double, 3> FaceBounds::centre() const {
    return {(min[0] + max[0]) / 2, (min[1] + max[1]) / 2, (min[2] + max[2]) / 2};
}

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kLineEnd = "\r\n";

// Whether an entity starts at pos, the start of a line: a line "0" and then the keyword.
bool entityStartsAt(std::string_view bytes, std::size_t pos) {
    constexpr std::size_t length = 3 + 6 + 2;  // "0\r\n3DFACE\r\n"
    return bytes.size() - pos >= length && bytes.compare(pos, 3, "0\r\n") == 0 &&
           equalIgnoringCase(bytes.substr(pos + 3, 6), "3DFACE") && bytes.compare(pos + 9, 2, kLineEnd) == 0;
}

// Finds where entities start, in order. Letters are rare in a list of faces, where nearly every
// line is a number: the search runs from one "D" or "d" (the keyword's second letter) to the next
// and looks around each. The next of each letter is kept, as most lines hold neither.
class EntityFinder {
  public:
    explicit EntityFinder(std::string_view bytes) : bytes_(bytes) {}

    // The start of the first entity at or after pos (the start of a line), or npos; pos never
    // goes back between calls.
    std::size_t next(std::size_t pos) {
        std::size_t from = pos + 4;  // "0\r\n3D...": the letter lies four bytes into the entity
        while (true) {
            upper_ = find(upper_, from, 'D');
            lower_ = find(lower_, from, 'd');
            const std::size_t hit = std::min(upper_, lower_);
            if (hit == npos) return npos;
            if (entityStartsAt(bytes_, hit - 4) && (hit == 4 || bytes_[hit - 5] == '\n')) return hit - 4;
            from = hit + 1;
        }
    }

  private:
    // The first letter c at or after from, starting from the last one found when that still lies
    // ahead.
    std::size_t find(std::size_t last, std::size_t from, char c) const {
        if (last != kUnknown && (last == npos || last >= from)) return last;
        if (from >= bytes_.size()) return npos;
        const void* found = std::memchr(bytes_.data() + from, c, bytes_.size() - from);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes_.data()) : npos;
    }

    static constexpr std::size_t kUnknown = npos - 1;
    std::string_view bytes_;
    std::size_t upper_ = kUnknown;
    std::size_t lower_ = kUnknown;
};

std::size_t nextEntity(std::string_view bytes, std::size_t pos) {
    return EntityFinder(bytes).next(pos);
}

// The line start at or after pos.
std::size_t lineStartFrom(std::string_view bytes, std::size_t pos) {
    if (pos == 0) return 0;
    const std::size_t found = bytes.find('\n', pos - 1);
    return found == npos ? bytes.size() : found + 1;
}

// The corners of one entity as the list gives them.
struct Entity {
    double corner[4][3] = {};
    bool given[4] = {};
    bool any = false;       // some corner group was there
    bool readable = true;   // every corner value is a number, every group code is one
    bool finished = false;  // ended at a group code 0, not at the end of the list
};

// Reads the group-code pairs after a keyword that ends at pos; returns the start of the line
// that ended the entity (its closing group code 0), or the end of the bytes.
std::size_t readEntity(std::string_view bytes, std::size_t pos, Entity& entity) {
    while (pos < bytes.size()) {
        const TextLine code = lineAt(bytes, pos);
        if (code.text == "0") {
            entity.finished = true;
            return pos;
        }
        int number = 0;
        if (!readGroupCode(code.text, number)) {
            // Lines out of step with their pairs: what follows is no group of this face.
            entity.readable = false;
            entity.finished = true;
            return pos;
        }
        if (number == 0) {  // written otherwise than "0", as "00" or "+0"
            entity.finished = true;
            return pos;
        }
        if (code.next >= bytes.size()) return bytes.size();
        const TextLine value = lineAt(bytes, code.next);
        const int axis = number / 10 - 1;
        const int which = number % 10;
        if (number >= 10 && number <= 33 && which <= 3) {
            entity.any = true;
            entity.given[which] = true;
            if (!parseCoordinate(value.text, entity.corner[which][axis])) entity.readable = false;
        }
        pos = value.next;
    }
    return pos;
}

using Point = std::array<double, 3>;

Point cornerOf(const Entity& entity, int i) {
    return {entity.corner[i][0], entity.corner[i][1], entity.corner[i][2]};
}

// A face has no area when both its triangles are flat within the precision of its corners.
bool hasArea(const Point (&c)[4]) {
    auto sub = [](const Point& a, const Point& b) { return Point{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    auto cross = [](const Point& a, const Point& b) {
        return Point{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    auto length2 = [](const Point& a) { return a[0] * a[0] + a[1] * a[1] + a[2] * a[2]; };
    double longest = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) longest = std::max(longest, length2(sub(c[i], c[j])));
    if (longest == 0) return false;
    const double area = std::sqrt(length2(cross(sub(c[1], c[0]), sub(c[2], c[0])))) +
                        std::sqrt(length2(cross(sub(c[2], c[0]), sub(c[3], c[0]))));
    return area > 1e-9 * longest;
}

// What one thread found in its share of the list.
struct ShareResult {
    std::size_t written = 0;
    FaceCounts counts;
    std::vector<Face> points;
    FaceBounds bounds;
    std::exception_ptr failure;
};

// What an entity became: nothing (no corner groups), a skipped face, a face or a point.
enum class Outcome { None, Skipped, Face, Point };

Outcome finishEntity(Entity& entity, bool endOfList, const Point& origin, Face& face, FaceBounds& bounds) {
    if (!entity.readable) return Outcome::Skipped;
    if (!entity.any) return Outcome::None;
    if (!entity.finished && endOfList) return Outcome::Skipped;
    if (!entity.given[3])
        for (int a = 0; a < 3; ++a) entity.corner[3][a] = entity.corner[2][a];
    Point corners[4];
    for (int i = 0; i < 4; ++i) {
        corners[i] = cornerOf(entity, i);
        bounds.add(corners[i]);
        face.corner[i] = {static_cast<float>(corners[i][0] - origin[0]),
                          static_cast<float>(corners[i][1] - origin[1]),
                          static_cast<float>(corners[i][2] - origin[2])};
    }
    return hasArea(corners) ? Outcome::Face : Outcome::Point;
}

// Reads every entity of a share; last says whether the share ends the list.
void readShare(std::string_view bytes, bool last, const Point& origin, Face* out, ShareResult& result) {
    EntityFinder finder(bytes);
    std::size_t pos = finder.next(0);
    while (pos != npos) {
        Entity entity;
        const std::size_t end = readEntity(bytes, pos + 11, entity);
        Face face;
        switch (finishEntity(entity, last, origin, face, result.bounds)) {
            case Outcome::None:
                break;
            case Outcome::Skipped:
                ++result.counts.skipped;
                break;
            case Outcome::Face:
                out[result.written++] = face;
                ++result.counts.faces;
                break;
            case Outcome::Point:
                result.points.push_back(face);
                ++result.counts.points;
                break;
        }
        pos = end < bytes.size() ? finder.next(end) : npos;
    }
}

std::size_t countEntities(std::string_view bytes) {
    EntityFinder finder(bytes);
    std::size_t count = 0;
    for (std::size_t pos = finder.next(0); pos != npos; pos = finder.next(pos + 1)) ++count;
    return count;
}

// Runs job(i) for every i below count, on threads of their own but the first.
template <typename Job>
void runShared(std::size_t count, Job job) {
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (std::size_t i = 1; i < count; ++i) {
        // A thread the system refuses is a share read here instead.
        try {
            threads.emplace_back(job, i);
        } catch (const std::system_error&) {
            job(i);
        }
    }
    job(std::size_t{0});
    for (std::thread& thread : threads) thread.join();
}

// Below this a list is read on one thread: starting more costs more than it saves.
constexpr std::size_t kBytesPerThread = 8u << 20;
constexpr unsigned kMaxThreads = 8;

}  // namespace

FaceReader::FaceReader(std::string_view bytes, unsigned threads) : bytes_(bytes) {
    if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
    const std::size_t shares =
        std::clamp<std::size_t>(bytes.size() / kBytesPerThread, 1, static_cast<std::size_t>(threads));
    // Shares begin at entity starts, so that no entity is split between two of them.
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 1; i < shares; ++i) {
        const std::size_t from = std::max(starts.back() + 1, bytes.size() / shares * i);
        if (from >= bytes.size()) break;
        const std::size_t start = nextEntity(bytes, lineStartFrom(bytes, from));
        if (start == npos) break;
        if (start > starts.back()) starts.push_back(start);
    }
    starts.push_back(bytes.size());
    for (std::size_t i = 0; i + 1 < starts.size(); ++i)
        shares_.push_back({bytes.substr(starts[i], starts[i + 1] - starts[i]), 0});
    runShared(shares_.size(),
              [this](std::size_t i) { shares_[i].capacity = countEntities(shares_[i].bytes); });
    for (const Share& share : shares_) capacity_ += share.capacity;

    // The first face's first corner is the origin.
    for (std::size_t pos = nextEntity(bytes, 0); pos != npos;) {
        Entity entity;
        const std::size_t end = readEntity(bytes, pos + 11, entity);
        if (entity.any && entity.readable && entity.finished) {
            origin_ = cornerOf(entity, 0);
            break;
        }
        pos = end < bytes.size() ? nextEntity(bytes, end) : npos;
    }
}

void FaceReader::read(Face* out) {
    std::vector<ShareResult> results(shares_.size());
    std::vector<std::size_t> offsets(shares_.size(), 0);
    for (std::size_t i = 1; i < shares_.size(); ++i) offsets[i] = offsets[i - 1] + shares_[i - 1].capacity;
    runShared(shares_.size(), [&](std::size_t i) {
        try {
            readShare(shares_[i].bytes, i + 1 == shares_.size(), origin_, out + offsets[i], results[i]);
        } catch (...) {
            results[i].failure = std::current_exception();
        }
    });
    counts_ = {};
    points_.clear();
    bounds_ = {};
    std::size_t written = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        ShareResult& result = results[i];
        if (result.failure) std::rethrow_exception(result.failure);
        // Each share wrote from its own offset; close the gaps its skipped entities left.
        if (offsets[i] != written)
            std::memmove(out + written, out + offsets[i], result.written * sizeof(Face));
        written += result.written;
        counts_.faces += result.counts.faces;
        counts_.points += result.counts.points;
        counts_.skipped += result.counts.skipped;
        points_.insert(points_.end(), result.points.begin(), result.points.end());
        bounds_.add(result.bounds);
    }
}

float typicalFaceSize(const Face* faces, std::size_t count) {
    constexpr std::size_t kSample = 1024;
    if (count == 0) return 0;
    auto distance = [](const FaceCorner& a, const FaceCorner& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    };
    std::vector<float> sizes;
    const std::size_t step = std::max<std::size_t>(1, count / kSample);
    for (std::size_t i = 0; i < count; i += step) {
        const Face& face = faces[i];
        sizes.push_back(
            std::max(distance(face.corner[0], face.corner[2]), distance(face.corner[1], face.corner[3])));
    }
    std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
    return sizes[sizes.size() / 2];
}

FaceList readFaces(std::string_view bytes, unsigned threads) {
    FaceReader reader(bytes, threads);
    FaceList list;
    list.faces.resize(reader.capacity());
    reader.read(list.faces.data());
    list.faces.resize(reader.counts().faces);
    list.faces.shrink_to_fit();
    list.points = reader.points();
    list.counts = reader.counts();
    list.bounds = reader.bounds();
    list.origin = reader.origin();
    return list;
}

FaceList readFaces(const DataList& list, unsigned threads) {
    // The list views the written file: if another program has cut it short since, its bytes are
    // gone, and reading them would fault.
    if (!list.intact()) return {};
    return readFaces(list.bytes(), threads);
}

}  // namespace tidex

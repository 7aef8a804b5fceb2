// SPDX-License-Identifier: MIT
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

// Whether the entity starting at pos closes at once, as the empty face that ends a section does.
// Such an entity is never a face, so it takes no place among those a sample is drawn from.
bool closesAtOnce(std::string_view bytes, std::size_t pos) {
    return bytes.size() - pos <= 11 || bytes.compare(pos + 11, 3, "0\r\n") == 0;
}

// The start of the first entity at or after pos, found by looking a little way ahead first and
// further only when need be: a search to the end of a large list would read all of it at once.
// The first entity a shorter view holds is the first of the whole, as an entity start needs only
// its own line and the keyword's.
std::size_t nearestEntity(std::string_view bytes, std::size_t pos) {
    for (std::size_t ahead = 64u << 10;; ahead *= 2) {
        const std::size_t end = bytes.size() - pos > ahead ? pos + ahead : bytes.size();
        const std::size_t found = nextEntity(bytes.substr(0, end), pos);
        if (found != npos || end == bytes.size()) return found;
    }
}

// A share is read in windows of about this size, each ending at an entity start, and a window's
// pages are given back to the list once it is read: a pass over a mapped file then holds only the
// windows its threads are in, not the file.
constexpr std::size_t kWindow = 2u << 20;

// Calls read(window, last) for each window of a share in turn, last for the one that ends the
// list, and then gives the window's pages back.
template <typename Read>
void byWindows(const DataList* list, std::string_view whole, std::string_view share, bool lastShare,
               Read read) {
    const std::size_t offset = static_cast<std::size_t>(share.data() - whole.data());
    for (std::size_t from = 0; from < share.size();) {
        std::size_t to = share.size();
        if (share.size() - from > 2 * kWindow) {
            const std::size_t next = nearestEntity(share, lineStartFrom(share, from + kWindow));
            if (next != npos) to = next;
        }
        read(share.substr(from, to - from), lastShare && to == share.size());
        if (list != nullptr) list->releasePages(offset + from, offset + to);
        from = to;
    }
}

// Reads every entity of a window, keeping every step-th of those that do not close at once;
// skip is how many to pass over before the next one kept, carried from window to window. last
// says whether the window ends the list.
void readWindow(std::string_view bytes, std::size_t step, std::size_t& skip, bool last, const Point& origin,
                Face* out, ShareResult& result) {
    EntityFinder finder(bytes);
    std::size_t pos = finder.next(0);
    while (pos != npos) {
        Entity entity;
        const std::size_t end = readEntity(bytes, pos + 11, entity);
        bool kept = false;
        if (!closesAtOnce(bytes, pos)) {
            kept = skip == 0;
            skip = kept ? step - 1 : skip - 1;
        }
        Face face;
        switch (finishEntity(entity, last, origin, face, result.bounds)) {
            case Outcome::None:
                break;
            case Outcome::Skipped:
                ++result.counts.skipped;
                break;
            case Outcome::Face:
                if (kept) out[result.written++] = face;
                ++result.counts.faces;
                break;
            case Outcome::Point:
                if (kept) result.points.push_back(face);
                ++result.counts.points;
                break;
        }
        pos = end < bytes.size() ? finder.next(end) : npos;
    }
}

// The entities of a window that do not close at once: those a sample is drawn from.
std::size_t countEntities(std::string_view bytes) {
    EntityFinder finder(bytes);
    std::size_t count = 0;
    for (std::size_t pos = finder.next(0); pos != npos; pos = finder.next(pos + 1))
        if (!closesAtOnce(bytes, pos)) ++count;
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

FaceReader::FaceReader(std::string_view bytes, unsigned threads, std::size_t limit) : bytes_(bytes) {
    split(threads, limit);
}

FaceReader::FaceReader(const DataList& list, unsigned threads, std::size_t limit)
    : bytes_(list.intact() ? list.bytes() : std::string_view()), list_(&list) {
    split(threads, limit);
}

void FaceReader::split(unsigned threads, std::size_t limit) {
    const std::string_view bytes = bytes_;
    if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
    const std::size_t shares =
        std::clamp<std::size_t>(bytes.size() / kBytesPerThread, 1, static_cast<std::size_t>(threads));
    // Shares begin at entity starts, so that no entity is split between two of them.
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 1; i < shares; ++i) {
        const std::size_t from = std::max(starts.back() + 1, bytes.size() / shares * i);
        if (from >= bytes.size()) break;
        const std::size_t start = nearestEntity(bytes, lineStartFrom(bytes, from));
        if (start == npos) break;
        if (start > starts.back()) starts.push_back(start);
    }
    starts.push_back(bytes.size());
    for (std::size_t i = 0; i + 1 < starts.size(); ++i)
        shares_.push_back({bytes.substr(starts[i], starts[i + 1] - starts[i])});
    runShared(shares_.size(), [this](std::size_t i) {
        byWindows(list_, bytes_, shares_[i].bytes, false,
                  [&](std::string_view window, bool) { shares_[i].entities += countEntities(window); });
    });
    std::size_t entities = 0;
    for (Share& share : shares_) {
        share.first = entities;
        entities += share.entities;
    }
    // Every step-th entity, so that at most limit of them are kept, from the first to the last
    // step that fits.
    limit = std::max<std::size_t>(limit, 1);
    step_ = entities > limit ? (entities + limit - 1) / limit : 1;
    auto keptBelow = [this](std::size_t index) { return (index + step_ - 1) / step_; };
    for (Share& share : shares_) {
        share.capacity = keptBelow(share.first + share.entities) - keptBelow(share.first);
        capacity_ += share.capacity;
    }

    // The first face's first corner is the origin.
    for (std::size_t pos = nearestEntity(bytes, 0); pos != npos;) {
        Entity entity;
        const std::size_t end = readEntity(bytes, pos + 11, entity);
        if (entity.any && entity.readable && entity.finished) {
            origin_ = cornerOf(entity, 0);
            break;
        }
        pos = end < bytes.size() ? nearestEntity(bytes, end) : npos;
    }
}

void FaceReader::read(Face* out) {
    std::vector<ShareResult> results(shares_.size());
    std::vector<std::size_t> offsets(shares_.size(), 0);
    for (std::size_t i = 1; i < shares_.size(); ++i) offsets[i] = offsets[i - 1] + shares_[i - 1].capacity;
    runShared(shares_.size(), [&](std::size_t i) {
        try {
            // The distance from the share's first entity to the next one kept.
            std::size_t skip = (step_ - shares_[i].first % step_) % step_;
            byWindows(list_, bytes_, shares_[i].bytes, i + 1 == shares_.size(),
                      [&](std::string_view window, bool last) {
                          readWindow(window, step_, skip, last, origin_, out + offsets[i], results[i]);
                      });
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
    written_ = written;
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

namespace {

FaceList readAll(FaceReader& reader) {
    FaceList list;
    list.faces.resize(reader.capacity());
    reader.read(list.faces.data());
    list.faces.resize(reader.written());
    list.faces.shrink_to_fit();
    list.points = reader.points();
    list.counts = reader.counts();
    list.bounds = reader.bounds();
    list.origin = reader.origin();
    return list;
}

}  // namespace

FaceList readFaces(std::string_view bytes, unsigned threads) {
    FaceReader reader(bytes, threads);
    return readAll(reader);
}

FaceList readFaces(const DataList& list, unsigned threads) {
    FaceReader reader(list, threads);
    return readAll(reader);
}

}  // namespace tidex

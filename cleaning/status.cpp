#include "cleaning/status.h"

#include <cstring>

namespace tidex {

Status Status::error(Kind kind, std::string file, std::uint64_t line, std::string message) {
    Status s;
    s.kind_ = kind;
    s.file_ = std::move(file);
    s.line_ = line;
    s.message_ = std::move(message);
    return s;
}

std::string Status::toString() const {
    if (ok()) return {};
    std::string out = file_;
    if (line_ != 0) {
        out += ':';
        out += std::to_string(line_);
    }
    out += ": ";
    out += message_;
    return out;
}

std::string systemReason(int errorNumber) {
    char buffer[256];
    // The GNU strerror_r returns its text; the POSIX one fills the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    return strerror_r(errorNumber, buffer, sizeof buffer);
#else
    if (strerror_r(errorNumber, buffer, sizeof buffer) != 0) return "error " + std::to_string(errorNumber);
    return buffer;
#endif
}

}  // namespace tidex

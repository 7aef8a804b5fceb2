// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace tidex {

// The readers' block buffers. The read area must start on a page boundary: reading into a buffer
// a few bytes past one is several times slower on the machines we measured.
inline constexpr std::size_t kPage = 4096;

inline char* allocatePages(std::size_t bytes) {
    void* p = nullptr;
    if (::posix_memalign(&p, kPage, bytes) != 0) throw std::bad_alloc();
    return static_cast<char*>(p);
}

inline std::size_t roundToPages(std::size_t n) {
    return (n + kPage - 1) / kPage * kPage;
}

}  // namespace tidex

// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>
#include <cerrno>

namespace tidex {

// Runs a read or write call again for as long as a signal interrupts it before it has moved a
// byte, and gives what the last call returned: no caller has anything to do about a signal that
// it did not ask for. For every room of the core.
template <class Call>
inline ssize_t retryInterrupted(Call call) {
    ssize_t n;
    do n = call();
    while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace tidex

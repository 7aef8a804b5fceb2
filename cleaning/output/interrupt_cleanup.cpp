// SPDX-License-Identifier: MIT
#include "cleaning/output/interrupt_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>

namespace tidex {
namespace {

enum : int { kFree, kFilling, kLive };

struct Entry {
    std::atomic<int> state{kFree};
    pid_t owner = 0;  // a forked child inherits the table but must not remove its parent's files
    int folderFd = -1;
    char name[64] = {};
};

constexpr int kEntries = 32;
Entry entries[kEntries];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the entries");

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void removeTemporariesAndDie(int signal) {
    int savedErrno = errno;
    pid_t self = ::getpid();
    for (Entry& e : entries)
        if (e.state.load() == kLive && e.owner == self) ::unlinkat(e.folderFd, e.name, 0);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Blocked until the handler returns; then the default action ends the program.
    ::raise(signal);
    errno = savedErrno;
}

// Our handler is in place only while a file is registered; the program's own choice (the
// default action, as a rule) holds the rest of the time.
std::mutex handlersMutex;
int registered = 0;  // under handlersMutex
bool replaced[std::size(kSignals)] = {};

void installHandlers() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction current {};
        if (::sigaction(kSignals[i], nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction ours {};
        ours.sa_handler = removeTemporariesAndDie;
        ::sigfillset(&ours.sa_mask);
        replaced[i] = ::sigaction(kSignals[i], &ours, nullptr) == 0;
    }
}

void restoreHandlers() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (!replaced[i]) continue;
        replaced[i] = false;
        struct sigaction current {};
        // Someone who set a handler of their own since then keeps it.
        if (::sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler != removeTemporariesAndDie)
            continue;
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigemptyset(&fallback.sa_mask);
        ::sigaction(kSignals[i], &fallback, nullptr);
    }
}

}  // namespace

int rememberTemporary(int folderFd, const char* name) {
    if (std::strlen(name) >= sizeof(Entry::name)) return -1;
    for (int i = 0; i < kEntries; ++i) {
        int expected = kFree;
        if (!entries[i].state.compare_exchange_strong(expected, kFilling)) continue;
        entries[i].owner = ::getpid();
        entries[i].folderFd = folderFd;
        std::strcpy(entries[i].name, name);
        {
            std::lock_guard<std::mutex> lock(handlersMutex);
            if (registered++ == 0) installHandlers();
        }
        entries[i].state.store(kLive);
        return i;
    }
    return -1;
}

void forgetTemporary(int ticket) {
    if (ticket < 0 || ticket >= kEntries) return;
    entries[ticket].state.store(kFree);
    std::lock_guard<std::mutex> lock(handlersMutex);
    if (--registered == 0) restoreHandlers();
}

}  // namespace tidex

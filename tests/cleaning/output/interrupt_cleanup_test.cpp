// SPDX-License-Identifier: MIT
#include "cleaning/output/interrupt_cleanup.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>

#include "tests/support/test_files.h"

namespace tidex {
namespace {

namespace fs = std::filesystem;

bool handledByUs(int signal) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
}

// The handler is there only while a file is registered, and a handler the program set meanwhile
// stays the program's.
TEST(InterruptCleanup, SignalsAreOursOnlyWhileAFileIsRegistered) {
    test::TempDir dir;
    int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_FALSE(handledByUs(SIGTERM));
    int first = rememberTemporary(folder, ".tidex-aaaaaa");
    int second = rememberTemporary(folder, ".tidex-bbbbbb");
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(handledByUs(SIGINT));
    EXPECT_TRUE(handledByUs(SIGTERM));
    forgetTemporary(first);
    EXPECT_TRUE(handledByUs(SIGTERM)) << "one file is still registered";

    auto programs = [](int) {};
    struct sigaction own {};
    own.sa_handler = programs;
    ::sigaction(SIGHUP, &own, nullptr);
    forgetTemporary(second);
    EXPECT_FALSE(handledByUs(SIGINT));
    EXPECT_FALSE(handledByUs(SIGTERM));
    struct sigaction after {};
    ::sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, own.sa_handler);
    ::signal(SIGHUP, SIG_DFL);
    ::close(folder);
}

// A forked child inherits the list of files but not the right to remove them: a signal that ends
// the child leaves its parent's temporary file alone.
TEST(InterruptCleanup, AForkedChildLeavesItsParentsFiles) {
    test::TempDir dir;
    test::writeFile(dir.file(".tidex-parent"), "half");
    int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int ticket = rememberTemporary(folder, ".tidex-parent");
    ASSERT_GE(ticket, 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::raise(SIGTERM);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(fs::exists(dir.file(".tidex-parent")));
    forgetTemporary(ticket);
    ::close(folder);
}

}  // namespace
}  // namespace tidex

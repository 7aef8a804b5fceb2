// SPDX-License-Identifier: MIT
#pragma once

namespace tidex {

// A named temporary file that a signal must not leave behind. While one is registered, SIGINT,
// SIGTERM, SIGHUP and SIGPIPE first remove every registered file of this process, then end the
// program as they would have without us (the default action, so the parent sees the signal).
// A signal the program ignores or handles itself is left to it. The handler only reads what
// registration stored before it marked the entry live, so it needs no lock and no allocation.
//
// Returns a ticket for forgetTemporary(), or -1 when every place is taken (the file is then removed on
// failure and at exit as usual, only not on a signal).
int rememberTemporary(int folderFd, const char* name);
// Called once the file is renamed or removed; the ticket may be -1.
void forgetTemporary(int ticket);

}  // namespace tidex

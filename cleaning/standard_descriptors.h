// SPDX-License-Identifier: MIT
#pragma once

namespace tidex {

// A program started with its standard input, output or error closed would give those numbers
// to the first files it opens, and whatever it prints would land in them: progress lines in the
// middle of a cleaned drawing. Both programs call this first thing: it opens /dev/null on each
// of the three that is closed. False (errno set) when /dev/null cannot be opened; going on then
// would put messages into the user's files.
bool guardStandardDescriptors();

}  // namespace tidex

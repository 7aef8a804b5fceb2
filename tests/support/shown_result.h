// SPDX-License-Identifier: MIT
#pragma once

// The pass as the window calls it: the kept lines in a list it shows, and the face count as its
// "# Faces" box would then show it (unchanged when the input was never opened, empty when the
// drawing was not read to its end).

#include <string>

#include "cleaning/clean_pass.h"

namespace tidex::test {

inline Status runShown(const CleanOptions& options, const std::string& input, const std::string& output,
                       DataList& list, std::string& faces, const CleanHooks& hooks = {}) {
    const CleanResult result = runPass(options, input, output, &list, hooks);
    if (result.started) faces = result.counted ? std::to_string(result.faces) : std::string();
    return result.status;
}

}  // namespace tidex::test

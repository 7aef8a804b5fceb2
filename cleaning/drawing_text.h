// SPDX-License-Identifier: MIT
#pragma once

// For a front end that reads the text of a data list itself, as the preview reads its faces on
// threads of its own: the rules the core reads a drawing by, so that both read the same lines,
// keywords, numbers and group codes.

#include "cleaning/read/number_text.h"
#include "cleaning/read/text_compare.h"
#include "cleaning/read/text_rules.h"

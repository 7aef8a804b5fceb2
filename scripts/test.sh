#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up and builds Tidex if needed, then runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j"$(nproc)"
# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, then a short fuzzing run.
./scripts/sanitize.sh
./scripts/fuzz.sh 12

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up and builds Tidex if needed, then opens its window. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
exec ./build/ui/tidex "$@"

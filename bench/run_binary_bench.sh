#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The command line on a binary drawing against the same drawing in text form:
#
#   bench/run_binary_bench.sh [FACES]        (default 2000000 faces)
#
# Generates the drawing twice from one seed, as text (about 500 MB) and as binary with one-byte
# group codes, reads both once so they sit in the page cache, then times in rounds, alternating:
#   tidex-clean --strip-header --remove-lines 2 --extra-face TEXT OUT
#   tidex-clean --strip-header --remove-lines 2 --extra-face BINARY OUT
# Prints the medians and the binary run's CPU time, wall time and peak memory as ratios of the text
# run's. There is no target: decoding a binary drawing writes every number anew as text, which
# the text drawing already holds, so the binary run is expected to cost more CPU time.
#
# Environment: TIDEX_BENCH_ROUNDS (default 5), TIDEX_BENCH_BUILD_DIR (default build-bench),
# TIDEX_BENCH_SEED (default 1), TMPDIR (where the drawings and the output go; needs about 1.5 GB).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/bench_lib.sh

faces=${1:-2000000}
rounds=${TIDEX_BENCH_ROUNDS:-5}
seed=${TIDEX_BENCH_SEED:-1}
build_dir=${TIDEX_BENCH_BUILD_DIR:-build-bench}

require_time run_binary_bench

prepare_cli_bench
text=$work/text.dxf
binary=$work/binary.dxf
out=$work/out.dxf

echo "Generating a drawing of $faces faces (seed $seed), as text and as binary ..."
"$generate_bin" "$faces" "$seed" "$text"
"$generate_bin" --binary "$faces" "$seed" "$binary"
cat "$text" "$binary" >/dev/null # into the page cache
echo "Text: $(stat -c %s "$text") bytes; binary: $(stat -c %s "$binary") bytes; $rounds rounds"
echo

options=(--strip-header --remove-lines 2 --extra-face)
for ((round = 1; round <= rounds; round++)); do
  timed_run text "$clean_bin" "${options[@]}" "$text" "$out" >"$work/text.stdout"
  expect_faces run_binary_bench text
  timed_run binary "$clean_bin" "${options[@]}" "$binary" "$out" >"$work/binary.stdout"
  expect_faces run_binary_bench binary
  printf 'round %d of %d done\n' "$round" "$rounds"
done
rm -f "$out"

echo
printf '%-12s %10s %10s %10s %10s %12s\n' drawing "cpu s" "(user" "sys)" "wall s" "peak RSS MB"
for name in text binary; do
  printf '%-12s %10.2f %10.2f %10.2f %10.2f %12.1f\n' "$name" "$(median "$name" 1)" \
    "$(median "$name" 4)" "$(median "$name" 5)" "$(median "$name" 2)" "$(megabytes "$(median "$name" 3)")"
done
echo "(medians of $rounds rounds; each run is tidex-clean ${options[*]})"
echo
echo "binary / text: CPU time $(ratio "$(median binary 1)" "$(median text 1)") x," \
  "wall time $(ratio "$(median binary 2)" "$(median text 2)") x," \
  "peak memory $(ratio "$(median binary 3)" "$(median text 3)") x"

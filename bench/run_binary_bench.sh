#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The command line on a binary drawing against the same drawing in text form, in both modes:
#
#   bench/run_binary_bench.sh [FACES]        (default 2000000 faces)
#
# Generates the drawing twice from one seed, as text (about 500 MB) and as binary with one-byte
# group codes, reads both once so they sit in the page cache, then times in rounds, alternating:
#   tidex-clean --strip-header --remove-lines 2 --extra-face TEXT OUT     (ordinary)
#   tidex-clean --strip-header --remove-lines 2 --extra-face BINARY OUT
#   tidex-clean --super-clean --extra-face TEXT OUT                       (Super Clean)
#   tidex-clean --super-clean --extra-face BINARY OUT
# Prints the medians, and for each mode the binary run's CPU time, wall time and peak memory as
# ratios of the text run's. Target: the binary run's CPU time at most 2.0 times the text run's in
# both modes (decoding a binary drawing writes every number anew as text, which the text drawing
# already holds). Exits 1 when a target is missed.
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

ordinary=(--strip-header --remove-lines 2 --extra-face)
super=(--super-clean --extra-face)
max_cpu_ratio=2.0
for ((round = 1; round <= rounds; round++)); do
  for mode in ordinary super; do
    declare -n options=$mode
    timed_run "$mode-text" "$clean_bin" "${options[@]}" "$text" "$out" >"$work/$mode-text.stdout"
    expect_faces run_binary_bench "$mode-text"
    timed_run "$mode-binary" "$clean_bin" "${options[@]}" "$binary" "$out" >"$work/$mode-binary.stdout"
    expect_faces run_binary_bench "$mode-binary"
    unset -n options
  done
  printf 'round %d of %d done\n' "$round" "$rounds"
done
rm -f "$out"

echo
printf '%-16s %10s %10s %10s %10s %12s\n' run "cpu s" "(user" "sys)" "wall s" "peak RSS MB"
for name in ordinary-text ordinary-binary super-text super-binary; do
  printf '%-16s %10.2f %10.2f %10.2f %10.2f %12.1f\n' "$name" "$(median "$name" 1)" \
    "$(median "$name" 4)" "$(median "$name" 5)" "$(median "$name" 2)" "$(megabytes "$(median "$name" 3)")"
done
echo "(medians of $rounds rounds; ordinary = tidex-clean ${ordinary[*]}, super = tidex-clean ${super[*]})"
echo
for mode in ordinary super; do
  cpu_ratio=$(ratio "$(median "$mode-binary" 1)" "$(median "$mode-text" 1)")
  wall_ratio=$(ratio "$(median "$mode-binary" 2)" "$(median "$mode-text" 2)")
  rss_ratio=$(ratio "$(median "$mode-binary" 3)" "$(median "$mode-text" 3)")
  verdict "$mode CPU time" "$cpu_ratio" "$max_cpu_ratio" \
    "binary ${cpu_ratio} x text (target at most ${max_cpu_ratio} x); wall time ${wall_ratio} x, peak memory ${rss_ratio} x"
done
exit $failed

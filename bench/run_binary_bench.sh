#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The command line on a binary drawing against the same drawing in text form, in both cleanings:
#
#   bench/run_binary_bench.sh [FACES]        (default 2000000 faces)
#
# Generates the drawing twice from one seed, as text (about 500 MB) and as binary with one-byte
# group codes, then times in rounds, alternating the commands so that load from elsewhere on the
# machine falls on all of them alike, all pinned to the same processors:
#   tidex-clean --strip-header --remove-lines 2 --extra-face TEXT OUT     and the same on BINARY
#   tidex-clean --super-clean --extra-face TEXT OUT                       and the same on BINARY
#   floor_copy TEXT OUT, cat TEXT > OUT, dd conv=fsync     (the copies of the text drawing, whose
#                                                          size is about the output's: bench_lib.sh)
# each with its input in the page cache (warm), then each once more with it evicted just before
# (cold). A binary drawing's doubles must become text, which the text drawing already holds; the
# rest of its work need not cost more. Prints the medians, the binary runs' CPU time, wall time and
# peak memory as ratios of the text runs', and PASS or FAIL for each target; exits 1 if any target
# fails. The targets hold for the warm figures; the cold ones are printed beside them.
#
# Environment: TIDEX_BENCH_ROUNDS (default 5), TIDEX_BENCH_BUILD_DIR (default build-bench),
# TIDEX_BENCH_SEED (default 1), TIDEX_BENCH_CPUS (the processors to pin to, default 2,3,4),
# TMPDIR (where the drawings and the output go; needs about 1.5 GB).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/bench_lib.sh

faces=${1:-2000000}
rounds=${TIDEX_BENCH_ROUNDS:-5}
seed=${TIDEX_BENCH_SEED:-1}
build_dir=${TIDEX_BENCH_BUILD_DIR:-build-bench}
cpus=${TIDEX_BENCH_CPUS:-2,3,4}

max_cpu_ratio=2.0 # CPU time (user + system) of the binary drawing, against the text one's, in each cleaning

require_time run_binary_bench

prepare_cli_bench
text=$work/text.dxf
binary=$work/binary.dxf
out=$work/out.dxf

echo "Generating a drawing of $faces faces (seed $seed), as text and as binary ..."
"$generate_bin" "$faces" "$seed" "$text"
"$generate_bin" --binary "$faces" "$seed" "$binary"
echo "Text: $(stat -c %s "$text") bytes; binary: $(stat -c %s "$binary") bytes; $rounds rounds," \
  "pinned to processors $cpus"
echo

# Every run writes about the text drawing's size: the memory is readied with a copy of it.
prime_from=$text
ordinary_options=(--strip-header --remove-lines 2 --extra-face)
super_options=(--super-clean --extra-face)
# clean NAME TEMP INPUT OPTION...: one timed cleaning of INPUT into $out, as NAME.TEMP.
clean() {
  local name=$1 temp=$2 input=$3
  shift 3
  settle "$temp" "$input"
  timed_run "$name.$temp" taskset -c "$cpus" "$clean_bin" "$@" "$input" "$out" >"$work/$name.stdout"
  expect_faces run_binary_bench "$name"
}

for ((round = 1; round <= rounds; round++)); do
  for temp in warm cold; do
    clean text "$temp" "$text" "${ordinary_options[@]}"
    clean binary "$temp" "$binary" "${ordinary_options[@]}"
    clean text-super "$temp" "$text" "${super_options[@]}"
    clean binary-super "$temp" "$binary" "${super_options[@]}"
    time_baselines "$temp" "$text"
  done
  printf 'round %d of %d done\n' "$round" "$rounds"
done
rm -f "$out"

echo
times_header
for temp in warm cold; do
  for name in text binary text-super binary-super; do times_row "$name $temp" "$name.$temp"; done
  baseline_rows "$temp"
done
echo "(medians of $rounds rounds; text and binary are tidex-clean ${ordinary_options[*]},"
echo " text-super and binary-super tidex-clean ${super_options[*]}; the copies are of the text drawing)"
for temp in warm cold; do
  echo "$temp:"
  for mode in "" -super; do
    echo "  binary$mode / text$mode: CPU time $(ratio "$(median "binary$mode.$temp" 1)" "$(median "text$mode.$temp" 1)") x," \
      "wall time $(ratio "$(median "binary$mode.$temp" 2)" "$(median "text$mode.$temp" 2)") x," \
      "peak memory $(ratio "$(median "binary$mode.$temp" 3)" "$(median "text$mode.$temp" 3)") x"
  done
  for name in text binary text-super binary-super; do
    printf '  %-13s %s\n' "$name" "$(against_baselines "$name.$temp" "$temp")"
  done
done
echo

for mode in "" -super; do
  cpu_ratio=$(ratio "$(median "binary$mode.warm" 1)" "$(median "text$mode.warm" 1)")
  label="CPU time, ordinary"
  [ -z "$mode" ] || label="CPU time, Super Clean"
  verdict "$label" "$cpu_ratio" "$max_cpu_ratio" \
    "binary ${cpu_ratio} x the same drawing as text (target at most ${max_cpu_ratio} x)"
done
exit $failed

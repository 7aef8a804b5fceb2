#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What --jobs gains on a batch: the same folder of drawings cleaned one at a time and four at a
# time, in the same run:
#
#   bench/run_jobs_bench.sh [FILES] [FACES]   (default 8 drawings of 250000 faces, about 60 MB each)
#
# Generates the drawings once, reads them once so they sit in the page cache, then times in
# rounds, alternating
#   tidex-clean -j 1 -r 2 -o OUT IN...
#   tidex-clean -j 4 -r 2 -o OUT IN...
# and checks that both print the same lines and write the same files. Prints the medians, the
# ratio of wall times and PASS or FAIL; exits 1 if the target fails. Four at a time needs four
# free processors to show its gain; on a busy machine the ratio rises toward 1.
#
# Environment: TIDEX_BENCH_ROUNDS (default 5), TIDEX_BENCH_BUILD_DIR (default build-bench),
# TMPDIR (where the drawings and the outputs go; needs about 2 x FILES x 60 MB).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/bench_lib.sh

files=${1:-8}
faces=${2:-250000}
rounds=${TIDEX_BENCH_ROUNDS:-5}
build_dir=${TIDEX_BENCH_BUILD_DIR:-build-bench}

max_wall_ratio=0.60 # four at a time against one at a time

require_time run_jobs_bench

prepare_cli_bench
out=$work/out
inputs=()
echo "Generating $files drawings of $faces faces ..."
for ((i = 1; i <= files; i++)); do
  "$generate_bin" "$faces" "$i" "$work/drawing$i.dxf"
  inputs+=("$work/drawing$i.dxf")
done
cat "${inputs[@]}" >/dev/null # into the page cache
echo "Input: $(du -cb "${inputs[@]}" | tail -1 | cut -f1) bytes in $files files; $rounds rounds"
echo

# One run into a fresh $out; keeps what it printed and a checksum of what it wrote.
clean_batch() {
  local name=$1 jobs=$2
  timed_run "$name" bash -c 'mkdir "$1" && shift && exec "$@"' _ "$out" \
    "$clean_bin" -j "$jobs" -r 2 -o "$out" "${inputs[@]}" >"$work/$name.stdout"
  (cd "$out" && sha256sum -- *) >"$work/$name.sums"
  rm -rf "$out"
}

for ((round = 1; round <= rounds; round++)); do
  clean_batch one 1
  clean_batch four 4
  if ! cmp -s "$work/one.stdout" "$work/four.stdout" || ! cmp -s "$work/one.sums" "$work/four.sums"; then
    echo "run_jobs_bench: four at a time printed or wrote something else than one at a time" >&2
    exit 1
  fi
  printf 'round %d of %d done\n' "$round" "$rounds"
done

echo
printf '%-12s %10s %10s %12s\n' command "cpu s" "wall s" "peak RSS MB"
for name in one four; do
  printf '%-12s %10.2f %10.2f %12.1f\n' "$name" "$(median "$name" 1)" "$(median "$name" 2)" \
    "$(megabytes "$(median "$name" 3)")"
done
echo "(medians of $rounds rounds; one = -j 1, four = -j 4)"
echo

wall_ratio=$(ratio "$(median four 2)" "$(median one 2)")
verdict "wall time" "$wall_ratio" "$max_wall_ratio" \
  "four at a time take ${wall_ratio} x the time of one at a time (target at most ${max_wall_ratio} x)"
exit $failed

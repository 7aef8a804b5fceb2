#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Super Clean's speed and memory on a large drawing, against the ordinary cleaning of the same file:
#
#   bench/run_super_clean_bench.sh [FACES]        (default 2000000 faces, about 500 MB)
#
# Generates the drawing once into a temporary folder, reads it once so it sits in the page cache,
# then times in rounds, alternating the two commands so that load from elsewhere on the machine
# falls on both alike:
#   tidex-clean --super-clean --extra-face IN OUT                  (every face, as a plain 3DFACE)
#   tidex-clean --strip-header --remove-lines 2 --extra-face IN OUT (the ordinary cleaning)
# Prints the medians, their ratios and PASS or FAIL for each target; exits 1 if any target fails.
#
# Environment: TIDEX_BENCH_ROUNDS (default 5), TIDEX_BENCH_BUILD_DIR (default build-bench),
# TIDEX_BENCH_SEED (default 1), TMPDIR (where the drawing and the outputs go; needs about 1.5 GB).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/bench_lib.sh

faces=${1:-2000000}
rounds=${TIDEX_BENCH_ROUNDS:-5}
seed=${TIDEX_BENCH_SEED:-1}
build_dir=${TIDEX_BENCH_BUILD_DIR:-build-bench}

# Targets, against the ordinary cleaning's medians.
max_cpu_ratio=1.5  # CPU time (user + system)
max_rss_ratio=1.0  # peak resident memory
# Both cleanings hold the same few megabytes whatever the drawing's size: what Super Clean has
# more is its program code (about 0.15 MB of pages), allowed beside the ratio.
code_allowance_kb=1024

require_time run_super_clean_bench

prepare_cli_bench
in=$work/drawing.dxf
out=$work/out.dxf

echo "Generating a drawing of $faces faces (seed $seed) ..."
"$generate_bin" "$faces" "$seed" "$in"
in_bytes=$(stat -c %s "$in")
cat "$in" >/dev/null # into the page cache
echo "Input: $in_bytes bytes; $rounds rounds"
echo


for ((round = 1; round <= rounds; round++)); do
  timed_run super "$clean_bin" --super-clean --extra-face "$in" "$out" >"$work/super.stdout"
  expect_faces run_super_clean_bench super
  super_bytes=$(stat -c %s "$out")
  timed_run ordinary "$clean_bin" --strip-header --remove-lines 2 --extra-face "$in" "$out" >"$work/ordinary.stdout"
  expect_faces run_super_clean_bench ordinary
  ordinary_bytes=$(stat -c %s "$out")
  printf 'round %d of %d done\n' "$round" "$rounds"
done
rm -f "$out"

echo
printf '%-12s %10s %10s %10s %10s %12s %12s\n' command "cpu s" "(user" "sys)" "wall s" "peak RSS MB" "output MB"
for name in super ordinary; do
  bytes_var=${name}_bytes
  printf '%-12s %10.2f %10.2f %10.2f %10.2f %12.1f %12.1f\n' "$name" "$(median "$name" 1)" \
    "$(median "$name" 4)" "$(median "$name" 5)" "$(median "$name" 2)" "$(megabytes "$(median "$name" 3)")" \
    "$(awk -v b="${!bytes_var}" 'BEGIN { printf "%.1f", b / 1048576 }')"
done
echo "(medians of $rounds rounds; super = tidex-clean --super-clean --extra-face,"
echo " ordinary = tidex-clean --strip-header --remove-lines 2 --extra-face)"
echo

cpu_ratio=$(ratio "$(median super 1)" "$(median ordinary 1)")
rss_ratio=$(ratio "$(median super 3)" "$(median ordinary 3)")
rss_data_ratio=$(ratio "$(awk -v s="$(median super 3)" -v c="$code_allowance_kb" 'BEGIN { print s - c }')" \
  "$(median ordinary 3)")
verdict "CPU time" "$cpu_ratio" "$max_cpu_ratio" \
  "${cpu_ratio} x the ordinary cleaning's (target at most ${max_cpu_ratio} x)"
verdict "peak resident memory" "$rss_data_ratio" "$max_rss_ratio" \
  "${rss_ratio} x the ordinary cleaning's; less 1 MiB for Super Clean's code, ${rss_data_ratio} x (target at most ${max_rss_ratio} x)"
exit $failed

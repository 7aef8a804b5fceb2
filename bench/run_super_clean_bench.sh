#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Super Clean's speed and memory on a large drawing, against the ordinary cleaning of the same file
# and against copies of it:
#
#   bench/run_super_clean_bench.sh [FACES]        (default 2000000 faces, about 500 MB)
#
# Generates the drawing once into a temporary folder, then times in rounds, alternating the
# commands so that load from elsewhere on the machine falls on all of them alike, all pinned to
# the same processors:
#   tidex-clean --super-clean --extra-face IN OUT                  (every face, as a plain 3DFACE)
#   tidex-clean --super-clean --extra-face - OUT < IN               (standard input, a file there:
#                                                                   read by offset as the file is)
#   cat IN | tidex-clean --super-clean --extra-face - OUT           (standard input, a pipe: read
#                                                                   once into the blocks; the CPU
#                                                                   figures hold cat's too; both
#                                                                   with no target)
#   tidex-clean --strip-header --remove-lines 2 --extra-face IN OUT (the ordinary cleaning)
#   floor_copy IN OUT, cat IN > OUT, dd conv=fsync                  (the copies: see bench_lib.sh)
# each with the input in the page cache (warm), then each once more with it evicted just before
# (cold). Prints the medians, their ratios and PASS or FAIL for each target; exits 1 if any target
# fails. The targets hold for the warm figures; the cold ones are printed beside them.
#
# Environment: TIDEX_BENCH_ROUNDS (default 5), TIDEX_BENCH_BUILD_DIR (default build-bench),
# TIDEX_BENCH_SEED (default 1), TIDEX_BENCH_CPUS (the processors to pin to, default 2,3,4),
# TMPDIR (where the drawing and the outputs go; needs about 1.5 GB).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/bench_lib.sh

faces=${1:-2000000}
rounds=${TIDEX_BENCH_ROUNDS:-5}
seed=${TIDEX_BENCH_SEED:-1}
build_dir=${TIDEX_BENCH_BUILD_DIR:-build-bench}
cpus=${TIDEX_BENCH_CPUS:-2,3,4}

# Targets.
max_wall_ratio=1.5 # wall time, against the floor's
max_cpu_ratio=1.5  # CPU time (user + system), against the ordinary cleaning's
max_rss_ratio=1.0  # peak resident memory, against the ordinary cleaning's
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
echo "Input: $in_bytes bytes; $rounds rounds, pinned to processors $cpus"
echo

super_options=(--super-clean --extra-face)
ordinary_options=(--strip-header --remove-lines 2 --extra-face)
for ((round = 1; round <= rounds; round++)); do
  for temp in warm cold; do
    settle "$temp" "$in"
    timed_run "super.$temp" taskset -c "$cpus" "$clean_bin" "${super_options[@]}" "$in" "$out" >"$work/super.stdout"
    expect_faces run_super_clean_bench super
    super_bytes=$(stat -c %s "$out")
    for name in stdin pipe; do
      settle "$temp" "$in"
      if [ "$name" = stdin ]; then
        timed_run "super_$name.$temp" taskset -c "$cpus" sh -c 'in=$1 out=$2; shift 2; "$@" - "$out" <"$in"' sh \
          "$in" "$out" "$clean_bin" "${super_options[@]}" >"$work/super_$name.stdout"
      else
        timed_run "super_$name.$temp" taskset -c "$cpus" sh -c 'in=$1 out=$2; shift 2; cat "$in" | "$@" - "$out"' \
          sh "$in" "$out" "$clean_bin" "${super_options[@]}" >"$work/super_$name.stdout"
      fi
      expect_faces run_super_clean_bench "super_$name"
    done
    settle "$temp" "$in"
    timed_run "ordinary.$temp" taskset -c "$cpus" "$clean_bin" "${ordinary_options[@]}" "$in" "$out" \
      >"$work/ordinary.stdout"
    expect_faces run_super_clean_bench ordinary
    ordinary_bytes=$(stat -c %s "$out")
    time_baselines "$temp" "$in"
  done
  printf 'round %d of %d done\n' "$round" "$rounds"
done
rm -f "$out"

echo
times_header
for temp in warm cold; do
  times_row "super $temp" "super.$temp"
  times_row "super - < IN $temp" "super_stdin.$temp"
  times_row "super cat | $temp" "super_pipe.$temp"
  times_row "ordinary $temp" "ordinary.$temp"
  baseline_rows "$temp"
done
echo "(medians of $rounds rounds; super = tidex-clean ${super_options[*]},"
echo " ordinary = tidex-clean ${ordinary_options[*]};"
echo " output $(megabytes $((super_bytes / 1024))) MB and $(megabytes $((ordinary_bytes / 1024))) MB)"
for temp in warm cold; do
  echo "$temp:"
  echo "  super     $(against_baselines "super.$temp" "$temp");"
  echo "            CPU $(ratio "$(median "super.$temp" 1)" "$(median "ordinary.$temp" 1)") x the ordinary cleaning's"
  echo "  - < IN    $(against_baselines "super_stdin.$temp" "$temp") (no target)"
  echo "  cat IN |  $(against_baselines "super_pipe.$temp" "$temp") (no target)"
  echo "  ordinary  $(against_baselines "ordinary.$temp" "$temp")"
done
echo

wall_ratio=$(ratio "$(median super.warm 2)" "$(median floor.warm 2)")
cpu_ratio=$(ratio "$(median super.warm 1)" "$(median ordinary.warm 1)")
rss_ratio=$(ratio "$(median super.warm 3)" "$(median ordinary.warm 3)")
rss_data_ratio=$(ratio "$(awk -v s="$(median super.warm 3)" -v c="$code_allowance_kb" 'BEGIN { print s - c }')" \
  "$(median ordinary.warm 3)")
verdict "wall time" "$wall_ratio" "$max_wall_ratio" \
  "${wall_ratio} x the floor's (target at most ${max_wall_ratio} x)"
verdict "CPU time" "$cpu_ratio" "$max_cpu_ratio" \
  "${cpu_ratio} x the ordinary cleaning's (target at most ${max_cpu_ratio} x)"
verdict "peak resident memory" "$rss_data_ratio" "$max_rss_ratio" \
  "${rss_ratio} x the ordinary cleaning's; less 1 MiB for Super Clean's code, ${rss_data_ratio} x (target at most ${max_rss_ratio} x)"
exit $failed

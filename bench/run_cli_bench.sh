#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The command line's speed and memory on a large drawing, against copies of the same file:
#
#   bench/run_cli_bench.sh [FACES]        (default 2000000 faces, about 500 MB; 8000000 is about 2 GB)
#
# Generates the drawing once into a temporary folder, then times in rounds, alternating the
# commands so that load from elsewhere on the machine falls on all of them alike, all pinned to
# the same processors:
#   tidex-clean --strip-header --remove-lines 2 --extra-face IN OUT
#   the same with --threads 1, where tidex-clean has that option (the single thread's figures,
#                                             printed with no target)
#   tidex-clean ... - OUT < IN                (standard input, a file there: read as the file is)
#   cat IN | tidex-clean ... - OUT            (standard input, a pipe: read in order; the CPU
#                                             figures hold cat's too; both with no target)
#   floor_copy IN OUT                         (the floor: tidex-clean's own I/O with no cleaning)
#   cat IN > OUT                              (the plain copy: the CPU work of reading and writing)
#   dd if=IN of=OUT bs=1M conv=fsync          (a synced copy, one sync at the end: a side column)
# Each round runs them with the input in the page cache (warm), then each once more with the
# input evicted from it just before (cold: posix_fadvise DONTNEED, through dd iflag=nocache).
# Last, tidex-clean cleans the drawing once under an address-space limit of 256 MiB.
# Prints the medians, their ratios and PASS or FAIL for each target; exits 1 if any target fails.
# The targets hold for the warm figures; the cold ones are printed beside them.
#
# Environment: TIDEX_BENCH_ROUNDS (default 5), TIDEX_BENCH_BUILD_DIR (default build-bench),
# TIDEX_BENCH_SEED (default 1), TIDEX_BENCH_CPUS (the processors to pin to, default 2,3,4),
# TMPDIR (where the drawing and the outputs go; needs about 2.5 times the drawing's size).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/bench_lib.sh

faces=${1:-2000000}
rounds=${TIDEX_BENCH_ROUNDS:-5}
seed=${TIDEX_BENCH_SEED:-1}
build_dir=${TIDEX_BENCH_BUILD_DIR:-build-bench}
cpus=${TIDEX_BENCH_CPUS:-2,3,4}

# Targets.
max_cpu_ratio=3.0   # CPU time (user + system), against the plain copy's
max_wall_ratio=1.3  # wall time, against the floor's
max_rss_mb=64       # peak resident memory, whatever the drawing's size
address_space=268435456  # tidex-clean cleans the drawing within this much address space (256 MiB)

require_time run_cli_bench

prepare_cli_bench
in=$work/drawing.dxf
out=$work/out.dxf

echo "Generating a drawing of $faces faces (seed $seed) ..."
"$generate_bin" "$faces" "$seed" "$in"
in_bytes=$(stat -c %s "$in")
echo "Input: $in_bytes bytes; $rounds rounds, pinned to processors $cpus"
echo

options=(--strip-header --remove-lines 2 --extra-face)
cleanings=(tidex)
# The single thread stays timed once tidex-clean cleans in parallel by default (grep reads the
# whole help: with -q it could stop early and fail the pipe).
if "$clean_bin" --help | grep -- '--threads' >/dev/null; then cleanings+=(tidex1); fi
streams=(stdin pipe)

for ((round = 1; round <= rounds; round++)); do
  for temp in warm cold; do
    for name in "${cleanings[@]}"; do
      threads=()
      [ "$name" = tidex1 ] && threads=(--threads 1)
      settle "$temp" "$in"
      timed_run "$name.$temp" taskset -c "$cpus" "$clean_bin" "${options[@]}" "${threads[@]}" \
        "$in" "$out" >"$work/$name.stdout"
      expect_faces run_cli_bench "$name"
      out_bytes=$(stat -c %s "$out")
    done
    for name in "${streams[@]}"; do
      settle "$temp" "$in"
      if [ "$name" = stdin ]; then
        timed_run "$name.$temp" taskset -c "$cpus" sh -c 'in=$1 out=$2; shift 2; "$@" - "$out" <"$in"' sh \
          "$in" "$out" "$clean_bin" "${options[@]}" >"$work/$name.stdout"
      else
        timed_run "$name.$temp" taskset -c "$cpus" sh -c 'in=$1 out=$2; shift 2; cat "$in" | "$@" - "$out"' sh \
          "$in" "$out" "$clean_bin" "${options[@]}" >"$work/$name.stdout"
      fi
      expect_faces run_cli_bench "$name"
    done
    time_baselines "$temp" "$in"
  done
  printf 'round %d of %d done\n' "$round" "$rounds"
done

rm -f "$out"
limited=PASS
prlimit --as=$address_space "$clean_bin" "${options[@]}" "$in" "$out" \
  >"$work/tidex.stdout" 2>"$work/tidex.stderr" || limited=FAIL
[ "$limited" = FAIL ] || [ "$(cat "$work/tidex.stdout")" = "$faces faces" ] || limited=FAIL
rm -f "$out"

echo
times_header
for temp in warm cold; do
  times_row "tidex $temp" "tidex.$temp"
  [ "${#cleanings[@]}" = 1 ] || times_row "--threads 1 $temp" "tidex1.$temp"
  times_row "- < IN $temp" "stdin.$temp"
  times_row "cat IN | $temp" "pipe.$temp"
  baseline_rows "$temp"
done
echo "(medians of $rounds rounds; tidex = tidex-clean ${options[*]};"
echo " output $(awk -v o="$out_bytes" 'BEGIN { printf "%.1f", o / 1048576 }') MB)"
for temp in warm cold; do
  echo "$temp:"
  echo "  tidex        $(against_baselines "tidex.$temp" "$temp")"
  [ "${#cleanings[@]}" = 1 ] || echo "  --threads 1  $(against_baselines "tidex1.$temp" "$temp") (no target)"
  echo "  - < IN       $(against_baselines "stdin.$temp" "$temp") (no target)"
  echo "  cat IN |     $(against_baselines "pipe.$temp" "$temp") (no target)"
  echo "  floor        $(against_baselines "floor.$temp" "$temp")"
done
echo

cpu_ratio=$(ratio "$(median tidex.warm 1)" "$(median cat.warm 1)")
wall_ratio=$(ratio "$(median tidex.warm 2)" "$(median floor.warm 2)")
rss_mb=$(megabytes "$(median tidex.warm 3)")
verdict "CPU time" "$cpu_ratio" "$max_cpu_ratio" "${cpu_ratio} x the plain copy's (target at most ${max_cpu_ratio} x)"
verdict "wall time" "$wall_ratio" "$max_wall_ratio" "${wall_ratio} x the floor's (target at most ${max_wall_ratio} x)"
verdict "peak resident memory" "$rss_mb" "$max_rss_mb" "${rss_mb} MB (target at most ${max_rss_mb} MB)"
if [ "$limited" = PASS ]; then
  verdict "256 MiB address space" 0 0 "cleans the drawing under prlimit --as=$address_space"
else
  verdict "256 MiB address space" 1 0 "fails under prlimit --as=$address_space: $(head -c 300 "$work/tidex.stderr")"
fi
exit $failed

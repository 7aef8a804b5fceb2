#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's speed and memory on a large drawing, against the command line on the same drawing:
#
#   bench/run_window_bench.sh [FACES]        (default 2000000 faces, about 500 MB)
#
# Generates the drawing once into a temporary folder, then times in rounds, alternating, pinned
# to the same processors:
#   window_bench IN OUT FACES   the Tidex window (offscreen): from the click on "Tidex it !" until
#                               its list has painted the first line of the result, and the whole
#                               run, start included (see window_bench.cpp)
#   tidex-clean --strip-header --remove-lines 2 --extra-face IN OUT
#   floor_copy IN OUT, cat IN > OUT, dd conv=fsync   (the copies: see bench_lib.sh)
# each with the input in the page cache (warm), then with it evicted just before (cold). The time
# target compares the window's click-to-first-line time with tidex-clean's whole run; both are
# printed against the copies' too, with no target. Prints the medians, the ratios and PASS or FAIL
# for each target (warm figures); exits 1 if any fails.
#
# Environment: TIDEX_BENCH_ROUNDS (default 5), TIDEX_BENCH_BUILD_DIR (default build-bench),
# TIDEX_BENCH_SEED (default 1), TIDEX_BENCH_CPUS (default 2,3,4), TMPDIR (where the drawing and the
# outputs go; needs about 2.5 times the drawing's size).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/bench_lib.sh

faces=${1:-2000000}
rounds=${TIDEX_BENCH_ROUNDS:-5}
seed=${TIDEX_BENCH_SEED:-1}
build_dir=${TIDEX_BENCH_BUILD_DIR:-build-bench}
cpus=${TIDEX_BENCH_CPUS:-2,3,4}

# Targets.
max_wall_ratio=1.1  # the window's time until its first line, against the command line's
rss_extra_mb=128    # the window's peak resident memory: at most the command line's plus this

require_time run_window_bench

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEX_BUILD_TESTS=OFF >/dev/null
elif grep -q '^TIDEX_BUILD_UI:BOOL=OFF' "$build_dir/CMakeCache.txt"; then
  cmake -S . -B "$build_dir" -DTIDEX_BUILD_UI=ON >/dev/null
fi
cmake --build "$build_dir" --target tidex-clean generate_drawing floor_copy window_bench >/dev/null
bench_binaries
window_bin=$(realpath "$build_dir/bench/window_bench")

work=$(mktemp -d "${TMPDIR:-/tmp}/tidex-window-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
in=$work/drawing.dxf
out=$work/out.dxf
# The window reads and writes its settings there, never the user's own.
export XDG_CONFIG_HOME=$work/config
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen

echo "Generating a drawing of $faces faces (seed $seed) ..."
"$generate_bin" "$faces" "$seed" "$in"
echo "Input: $(stat -c %s "$in") bytes; $rounds rounds, pinned to processors $cpus"
echo

for ((round = 1; round <= rounds; round++)); do
  for temp in warm cold; do
    settle "$temp" "$in"
    timed_run "window.$temp" taskset -c "$cpus" "$window_bin" "$in" "$out" "$faces" \
      >>"$work/window.$temp.stdout" 2>"$work/window.stderr" || {
      cat "$work/window.stderr" >&2
      echo "run_window_bench: the window's cleaning failed" >&2
      exit 1
    }
    settle "$temp" "$in"
    timed_run "tidex.$temp" taskset -c "$cpus" "$clean_bin" --strip-header --remove-lines 2 --extra-face \
      "$in" "$out" >"$work/tidex.stdout"
    expect_faces run_window_bench tidex
    time_baselines "$temp" "$in"
  done
  printf 'round %d of %d done\n' "$round" "$rounds"
done
rm -f "$out"

echo
printf '%-14s %14s %10s %12s\n' command "to 1st line s" "wall s" "peak RSS MB"
for temp in warm cold; do
  click_s=$(sed -n 's/^\([0-9]*\) ms from the click.*/\1/p' "$work/window.$temp.stdout" | median_of | awk '{ printf "%.3f", $1 / 1000 }')
  eval "click_$temp=$click_s"
  printf '%-14s %14.3f %10.3f %12.1f\n' "window $temp" "$click_s" "$(median window.$temp 2)" \
    "$(megabytes "$(median window.$temp 3)")"
  printf '%-14s %14s %10.3f %12.1f\n' "tidex-clean $temp" "" "$(median tidex.$temp 2)" \
    "$(megabytes "$(median tidex.$temp 3)")"
  for name in "${baselines[@]}"; do
    printf '%-14s %14s %10.3f %12.1f\n' "$name $temp" "" "$(median "$name.$temp" 2)" \
      "$(megabytes "$(median "$name.$temp" 3)")"
  done
done
echo "(medians of $rounds rounds; the window's wall time is its whole run, start included)"
echo "ratio, cold: $(ratio "$click_cold" "$(median tidex.cold 2)") x tidex-clean's wall time"
for temp in warm cold; do
  click_var=click_$temp
  echo "against the copies, $temp (no target): window to its first line" \
    "$(ratio "${!click_var}" "$(median floor.$temp 2)") x floor, $(ratio "${!click_var}" "$(median cat.$temp 2)") x cat;"
  echo "  tidex-clean $(against_baselines "tidex.$temp" "$temp")"
done
echo

wall_ratio=$(ratio "$click_warm" "$(median tidex.warm 2)")
rss_window_mb=$(megabytes "$(median window.warm 3)")
rss_tidex_mb=$(megabytes "$(median tidex.warm 3)")
rss_budget_mb=$(awk -v c="$rss_tidex_mb" -v x="$rss_extra_mb" 'BEGIN { printf "%.1f", c + x }')
verdict "time" "$wall_ratio" "$max_wall_ratio" \
  "${wall_ratio} x the command line's, click to first line (target at most ${max_wall_ratio} x)"
verdict "peak resident memory" "$rss_window_mb" "$rss_budget_mb" \
  "${rss_window_mb} MB against the command line's ${rss_tidex_mb} MB (target at most + ${rss_extra_mb} MB = ${rss_budget_mb} MB)"
exit $failed

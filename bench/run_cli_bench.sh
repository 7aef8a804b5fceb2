#!/usr/bin/env bash
# The command line's speed and memory on a large drawing, against two copies of the same file:
#
#   bench/run_cli_bench.sh [FACES]        (default 2000000 faces, about 500 MB)
#
# Generates the drawing once into a temporary folder, reads it once so it sits in the page cache,
# then times in rounds, alternating the three commands so that load from elsewhere on the machine
# falls on all of them alike:
#   tidex-clean --strip-header --remove-lines 2 --extra-face IN OUT
#   cat IN > OUT                              (the plain copy: the CPU work of reading and writing)
#   dd if=IN of=OUT bs=1M conv=fsync          (the synced copy: our output is synced too)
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

# Targets.
max_cpu_ratio=6.0    # CPU time (user + system), against the plain copy's
max_wall_ratio=2.0   # wall time, against the synced copy's
rss_factor=1.25      # peak resident memory: at most this times the output's size ...
rss_extra_mb=64      # ... plus this

require_time run_cli_bench

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEX_BUILD_UI=OFF -DTIDEX_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build_dir" --target tidex-clean generate_drawing >/dev/null
clean_bin=$(realpath "$build_dir/cli/tidex-clean")
generate_bin=$(realpath "$build_dir/bench/generate_drawing")

work=$(mktemp -d "${TMPDIR:-/tmp}/tidex-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
in=$work/drawing.dxf
out=$work/out.dxf

echo "Generating a drawing of $faces faces (seed $seed) ..."
"$generate_bin" "$faces" "$seed" "$in"
in_bytes=$(stat -c %s "$in")
in_lines=$(wc -l <"$in")
cat "$in" >/dev/null # into the page cache
echo "Input: $in_bytes bytes, $in_lines lines; $rounds rounds"
echo

for ((round = 1; round <= rounds; round++)); do
  timed_run tidex "$clean_bin" --strip-header --remove-lines 2 --extra-face "$in" "$out" >"$work/tidex.stdout"
  if [ "$(cat "$work/tidex.stdout")" != "$faces faces" ]; then
    echo "run_cli_bench: tidex-clean printed \"$(cat "$work/tidex.stdout")\", expected \"$faces faces\"" >&2
    exit 1
  fi
  out_bytes=$(stat -c %s "$out")
  timed_run cat cat "$in" >"$out"
  timed_run dd dd if="$in" of="$out" bs=1M conv=fsync status=none
  printf 'round %d of %d done\n' "$round" "$rounds"
done
rm -f "$out"

echo
printf '%-12s %10s %10s %10s %10s %12s\n' command "cpu s" "(user" "sys)" "wall s" "peak RSS MB"
for name in tidex cat dd; do
  printf '%-12s %10.2f %10.2f %10.2f %10.2f %12.1f\n' "$name" "$(median "$name" 1)" \
    "$(median "$name" 4)" "$(median "$name" 5)" "$(median "$name" 2)" "$(megabytes "$(median "$name" 3)")"
done
echo "(medians of $rounds rounds; tidex = tidex-clean --strip-header --remove-lines 2 --extra-face)"
echo


cpu_ratio=$(ratio "$(median tidex 1)" "$(median cat 1)")
wall_ratio=$(ratio "$(median tidex 2)" "$(median dd 2)")
rss_mb=$(megabytes "$(median tidex 3)")
budget_mb=$(awk -v o="$out_bytes" -v f="$rss_factor" -v x="$rss_extra_mb" 'BEGIN { printf "%.1f", f * o / 1048576 + x }')
out_mb=$(awk -v o="$out_bytes" 'BEGIN { printf "%.1f", o / 1048576 }')
verdict "CPU time" "$cpu_ratio" "$max_cpu_ratio" "${cpu_ratio} x the plain copy's (target at most ${max_cpu_ratio} x)"
verdict "wall time" "$wall_ratio" "$max_wall_ratio" "${wall_ratio} x the synced copy's (target at most ${max_wall_ratio} x)"
verdict "peak resident memory" "$rss_mb" "$budget_mb" \
  "${rss_mb} MB for an output of ${out_mb} MB (target at most ${rss_factor} x output + ${rss_extra_mb} MB = ${budget_mb} MB)"
exit $failed

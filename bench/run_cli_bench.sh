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

faces=${1:-2000000}
rounds=${TIDEX_BENCH_ROUNDS:-5}
seed=${TIDEX_BENCH_SEED:-1}
build_dir=${TIDEX_BENCH_BUILD_DIR:-build-bench}

# Targets.
max_cpu_ratio=6.0    # CPU time (user + system), against the plain copy's
max_wall_ratio=2.0   # wall time, against the synced copy's
rss_factor=1.25      # peak resident memory: at most this times the output's size ...
rss_extra_mb=64      # ... plus this

if [ ! -x /usr/bin/time ]; then
  echo "run_cli_bench: /usr/bin/time is missing (Debian package \"time\"; scripts/setup.sh installs it)" >&2
  exit 2
fi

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

# run NAME COMMAND...: one timed run; appends "cpu wall rss_kb user sys" to $work/NAME.times.
run() {
  local name=$1
  shift
  rm -f "$out"
  /usr/bin/time -v -o "$work/time.txt" "$@"
  awk -F': ' '
    /User time \(seconds\)/ { user = $2 }
    /System time \(seconds\)/ { sys = $2 }
    /Elapsed \(wall clock\) time/ {
      n = split($NF, t, ":"); wall = 0
      for (i = 1; i <= n; i++) wall = wall * 60 + t[i]
    }
    /Maximum resident set size/ { rss = $2 }
    END { printf "%.2f %.2f %d %.2f %.2f\n", user + sys, wall, rss, user, sys }
  ' "$work/time.txt" >>"$work/$name.times"
}

for ((round = 1; round <= rounds; round++)); do
  run tidex "$clean_bin" --strip-header --remove-lines 2 --extra-face "$in" "$out" >"$work/tidex.stdout"
  if [ "$(cat "$work/tidex.stdout")" != "$faces faces" ]; then
    echo "run_cli_bench: tidex-clean printed \"$(cat "$work/tidex.stdout")\", expected \"$faces faces\"" >&2
    exit 1
  fi
  out_bytes=$(stat -c %s "$out")
  run cat cat "$in" >"$out"
  run dd dd if="$in" of="$out" bs=1M conv=fsync status=none
  printf 'round %d of %d done\n' "$round" "$rounds"
done
rm -f "$out"

# median FILE COLUMN
median() {
  cut -d' ' -f"$2" "$1" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo
printf '%-12s %10s %10s %10s %10s %12s\n' command "cpu s" "(user" "sys)" "wall s" "peak RSS MB"
for name in tidex cat dd; do
  printf '%-12s %10.2f %10.2f %10.2f %10.2f %12.1f\n' "$name" "$(median "$work/$name.times" 1)" \
    "$(median "$work/$name.times" 4)" "$(median "$work/$name.times" 5)" "$(median "$work/$name.times" 2)" \
    "$(awk -v k="$(median "$work/$name.times" 3)" 'BEGIN { print k / 1024 }')"
done
echo "(medians of $rounds rounds; tidex = tidex-clean --strip-header --remove-lines 2 --extra-face)"
echo

cpu_tidex=$(median "$work/tidex.times" 1)
cpu_cat=$(median "$work/cat.times" 1)
wall_tidex=$(median "$work/tidex.times" 2)
wall_dd=$(median "$work/dd.times" 2)
rss_tidex_kb=$(median "$work/tidex.times" 3)

failed=0
# verdict LABEL VALUE LIMIT DESCRIPTION
verdict() {
  local result
  result=$(awk -v v="$2" -v l="$3" 'BEGIN { print (v <= l) ? "PASS" : "FAIL" }')
  [ "$result" = PASS ] || failed=1
  printf '%-5s %-24s %s\n' "$result" "$1" "$4"
}
cpu_ratio=$(awk -v a="$cpu_tidex" -v b="$cpu_cat" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 999 }')
wall_ratio=$(awk -v a="$wall_tidex" -v b="$wall_dd" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 999 }')
rss_mb=$(awk -v k="$rss_tidex_kb" 'BEGIN { printf "%.1f", k / 1024 }')
budget_mb=$(awk -v o="$out_bytes" -v f="$rss_factor" -v x="$rss_extra_mb" 'BEGIN { printf "%.1f", f * o / 1048576 + x }')
out_mb=$(awk -v o="$out_bytes" 'BEGIN { printf "%.1f", o / 1048576 }')
verdict "CPU time" "$cpu_ratio" "$max_cpu_ratio" "${cpu_ratio} x the plain copy's (target at most ${max_cpu_ratio} x)"
verdict "wall time" "$wall_ratio" "$max_wall_ratio" "${wall_ratio} x the synced copy's (target at most ${max_wall_ratio} x)"
verdict "peak resident memory" "$rss_mb" "$budget_mb" \
  "${rss_mb} MB for an output of ${out_mb} MB (target at most ${rss_factor} x output + ${rss_extra_mb} MB = ${budget_mb} MB)"
exit $failed

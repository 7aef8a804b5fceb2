# SPDX-License-Identifier: MIT
# Shared by the benchmark scripts (sourced, not run): timing one command, medians and verdicts.
# The sourcing script sets $work (a scratch folder) and $out (the output path to clear before a run).

# require_time SCRIPT: /usr/bin/time -v gives the peak resident memory the shell's time does not.
require_time() {
  if [ ! -x /usr/bin/time ]; then
    echo "$1: /usr/bin/time is missing (Debian package \"time\"; scripts/setup.sh installs it)" >&2
    exit 2
  fi
}

# timed_run NAME COMMAND...: one run with $out removed first; appends
# "cpu wall rss_kb user sys" to $work/NAME.times. Returns the command's exit status, so a
# failed run is not timed as if it had worked.
timed_run() {
  local name=$1 status=0
  shift
  rm -f "$out"
  /usr/bin/time -v -o "$work/time.txt" "$@" || status=$?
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
  return $status
}

# expect_faces SCRIPT NAME: the run whose output is in $work/NAME.stdout printed the drawing's
# face count ($faces); otherwise says what it printed and ends the benchmark.
expect_faces() {
  local want="$faces faces"
  [ "$faces" = 1 ] && want="1 face"
  if [ "$(cat "$work/$2.stdout")" != "$want" ]; then
    echo "$1: $2 printed \"$(cat "$work/$2.stdout")\", expected \"$want\"" >&2
    exit 1
  fi
}

# evict FILE: drops the file's pages from the page cache (posix_fadvise DONTNEED, which GNU dd
# applies to the whole file with iflag=nocache and count=0), so the next read comes from the disk.
evict() {
  dd if="$1" iflag=nocache count=0 status=none
}

# median_of: the median of the numbers on standard input, one per line.
median_of() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# median NAME COLUMN: the median of one column of $work/NAME.times (1 cpu, 2 wall, 3 rss_kb, 4 user, 5 sys).
median() {
  cut -d' ' -f"$2" "$work/$1.times" | median_of
}

# ratio A B: A / B with two decimals.
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 999 }'
}

# megabytes KB: kilobytes as megabytes with one decimal.
megabytes() {
  awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'
}

# verdict LABEL VALUE LIMIT DESCRIPTION: prints PASS or FAIL; a FAIL sets failed=1.
failed=0
verdict() {
  local result
  result=$(awk -v v="$2" -v l="$3" 'BEGIN { print (v <= l) ? "PASS" : "FAIL" }')
  [ "$result" = PASS ] || failed=1
  printf '%-5s %-24s %s\n' "$result" "$1" "$4"
}

# Builds tidex-clean and the drawing generator into $build_dir (without the window and the tests),
# sets clean_bin and generate_bin to them, and makes the work folder $work, removed at the end.
prepare_cli_bench() {
  if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEX_BUILD_UI=OFF -DTIDEX_BUILD_TESTS=OFF >/dev/null
  fi
  cmake --build "$build_dir" --target tidex-clean generate_drawing >/dev/null
  clean_bin=$(realpath "$build_dir/cli/tidex-clean")
  generate_bin=$(realpath "$build_dir/bench/generate_drawing")
  work=$(mktemp -d "${TMPDIR:-/tmp}/tidex-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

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
# failed run is not timed as if it had worked. The wall time is taken to the millisecond around
# the run, the few milliseconds of starting /usr/bin/time included alike for every command: time -v
# gives only hundredths, a step of 6 % of the floor's 0.17 s at 2,000,000 faces.
timed_run() {
  local name=$1 status=0 start end
  shift
  rm -f "$out"
  start=${EPOCHREALTIME/,/.}
  /usr/bin/time -v -o "$work/time.txt" "$@" || status=$?
  end=${EPOCHREALTIME/,/.}
  awk -F': ' -v start="$start" -v end="$end" '
    /User time \(seconds\)/ { user = $2 }
    /System time \(seconds\)/ { sys = $2 }
    /Maximum resident set size/ { rss = $2 }
    END { printf "%.2f %.3f %d %.2f %.2f\n", user + sys, end - start, rss, user, sys }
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

# bench_binaries: sets clean_bin, generate_bin and floor_bin to the programs built in $build_dir.
bench_binaries() {
  clean_bin=$(realpath "$build_dir/cli/tidex-clean")
  generate_bin=$(realpath "$build_dir/bench/generate_drawing")
  floor_bin=$(realpath "$build_dir/bench/floor_copy")
}

# Builds tidex-clean, the drawing generator and the floor program into $build_dir (without the
# window and the tests), sets clean_bin, generate_bin and floor_bin to them, and makes the work
# folder $work, removed at the end.
prepare_cli_bench() {
  if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEX_BUILD_UI=OFF -DTIDEX_BUILD_TESTS=OFF >/dev/null
  fi
  cmake --build "$build_dir" --target tidex-clean generate_drawing floor_copy >/dev/null
  bench_binaries
  work=$(mktemp -d "${TMPDIR:-/tmp}/tidex-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# settle TEMP FILE: readies the machine for one timed run on FILE. First the memory: a copy of
# $prime_from (default FILE) by the floor program, deleted at once, leaves as much memory just
# freed as the run will write into the page cache. On the virtual machines we measure on, memory
# left free for a while is taken back by the host, and a run whose page cache lands on it spends
# up to 1.5 s more in the kernel setting up its pages (seen in a profile as page initialisation
# on allocation); which run that falls on depended on what ran before, and most often it was the
# floor, whose medians came out twice as slow in some runs. Then FILE goes into the
# page cache (warm) or is dropped from it just before the run (cold).
settle() {
  local temp=$1 file=$2
  "$floor_bin" "${prime_from:-$file}" "$work/prime" && rm -f "$work/prime"
  if [ "$temp" = cold ]; then evict "$file"; else cat "$file" >/dev/null; fi
}

# The copies of the same drawing that wall and CPU times are measured against, in the same run:
#   floor  floor_copy IN OUT                  tidex-clean's own reads, writes, syncs and naming with
#                                             no cleaning (floor_copy.cpp): the best our I/O can do,
#                                             the baseline of every wall time target
#   cat    cat IN > OUT                       the plain copy: the CPU work of reading and writing,
#                                             the baseline of CPU time
#   dd     dd if=IN of=OUT bs=1M conv=fsync   a synced copy with one sync at the end: weak and noisy
#                                             (its wall time moves several times over from run to
#                                             run), printed beside the others with no target on it
baselines=(floor cat dd)

# time_baseline NAME TEMP IN: one run of the baseline NAME copying IN to $out, pinned to the
# processors $cpus, with IN warm or cold (TEMP); the times go to $work/NAME.TEMP.times. A copy of
# another size than IN ends the benchmark: it would make a flattering baseline.
time_baseline() {
  local name=$1 temp=$2 in=$3
  settle "$temp" "$in"
  case $name in
  floor) timed_run "floor.$temp" taskset -c "$cpus" "$floor_bin" "$in" "$out" ;;
  cat) timed_run "cat.$temp" taskset -c "$cpus" sh -c 'cat "$1" >"$2"' sh "$in" "$out" ;;
  dd) timed_run "dd.$temp" taskset -c "$cpus" dd if="$in" of="$out" bs=1M conv=fsync status=none ;;
  esac
  if [ "$(stat -c %s "$out")" != "$(stat -c %s "$in")" ]; then
    echo "bench: the $name copy of $in wrote $(stat -c %s "$out") bytes of $(stat -c %s "$in")" >&2
    exit 1
  fi
}

# time_baselines TEMP IN: one run of each baseline, in turn.
time_baselines() {
  local name
  for name in "${baselines[@]}"; do time_baseline "$name" "$1" "$2"; done
}

# times_header, times_row LABEL NAME: the table of medians (CPU with its user and system parts,
# wall time, peak resident memory) of $work/NAME.times.
times_header() {
  printf '%-18s %8s %8s %8s %8s %12s\n' command "cpu s" "(user" "sys)" "wall s" "peak RSS MB"
}
times_row() {
  printf '%-18s %8.2f %8.2f %8.2f %8.3f %12.1f\n' "$1" "$(median "$2" 1)" "$(median "$2" 4)" \
    "$(median "$2" 5)" "$(median "$2" 2)" "$(megabytes "$(median "$2" 3)")"
}

# baseline_rows TEMP: the baselines' rows of the table.
baseline_rows() {
  local name
  for name in "${baselines[@]}"; do times_row "$name $1" "$name.$1"; done
}

# against_baselines NAME TEMP: NAME's medians as ratios of the baselines' with the same TEMP:
# "wall A x floor, B x cat (dd C x); CPU D x cat".
against_baselines() {
  local wall cpu
  wall=$(median "$1" 2)
  cpu=$(median "$1" 1)
  printf 'wall %s x floor, %s x cat (dd %s x); CPU %s x cat' "$(ratio "$wall" "$(median "floor.$2" 2)")" \
    "$(ratio "$wall" "$(median "cat.$2" 2)")" "$(ratio "$wall" "$(median "dd.$2" 2)")" \
    "$(ratio "$cpu" "$(median "cat.$2" 1)")"
}

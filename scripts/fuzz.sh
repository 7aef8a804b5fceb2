#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzes Tidex: the drawing line reader (also on lines near the longest it takes), the whole
# cleaning pass, Super Clean, the settings field reader, the settings Load and the solid body reader. Builds every target
# with clang 14 and libFuzzer (with AddressSanitizer and UndefinedBehaviorSanitizer) into
# build-fuzz/, runs each for SECONDS_PER_TARGET (default 60), two at a time, and prints per target
# the inputs tried and what was found.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET]
#   TIDEX_FUZZ_ONLY="clean_pass line_reader" scripts/fuzz.sh 600
#
# Seeds: fuzz/seeds/<target>, the inputs in fuzz/regressions/<target>, the drawings under tests/ and
# the real drawings in ../shared/dxf when that folder is there (read in place, never copied into the
# project). What a run learns is kept in build-fuzz/corpus/<target> for the next run. A finding is
# written to build-fuzz/findings/<target>/ and makes the command exit 1.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: scripts/fuzz.sh [SECONDS_PER_TARGET]" >&2
  exit 2
fi
build=build-fuzz
shared=../shared/dxf

compiler=$(command -v clang++-14 || command -v clang++ || true)
if [[ -z $compiler ]]; then
  echo "fuzz.sh: clang++ 14 is needed (scripts/setup.sh installs it)" >&2
  exit 1
fi
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
if ! cmake --build "$build" >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  exit 1
fi
read -r -a targets <"$build/targets.txt"
# TIDEX_FUZZ_ONLY="clean_pass line_reader" runs just those.
if [[ -n ${TIDEX_FUZZ_ONLY:-} ]]; then read -r -a targets <<<"$TIDEX_FUZZ_ONLY"; fi

# The pass and the line reader read their options or layout from the first three bytes; a seed
# drawing gets bytes that mean: strip header, remove lines, add the extra face, "# lines" 2.
seed_prefix() {
  case $1 in
    clean_pass) printf '\x07\x04\x00' ;;
    line_reader) printf '\x00\x00\x00' ;;
    faces_pass) printf '\x01' ;;
  esac
}

drawings=()
while IFS= read -r -d '' f; do drawings+=("$f"); done < <(find tests -type f -iname '*.dxf' -print0 2>/dev/null)
if [[ -d $shared ]]; then
  while IFS= read -r -d '' f; do drawings+=("$f"); done < <(find "$shared" -maxdepth 1 -type f -iname '*.dxf' -print0)
fi
settings_files=()
while IFS= read -r -d '' f; do settings_files+=("$f"); done < <(find tests -type f -iname '*.ini' -print0 2>/dev/null)

make_seeds() {
  local t=$1 dir=$build/seeds/$1 f n=0
  rm -rf "$dir"
  mkdir -p "$dir"
  for f in fuzz/seeds/"$t"/* fuzz/regressions/"$t"/*; do
    [[ -f $f ]] && cp "$f" "$dir/"
  done
  case $t in
    clean_pass | line_reader | field_reader | faces_pass)
      for f in "${drawings[@]}"; do
        n=$((n + 1))
        { seed_prefix "$t"; cat "$f"; } >"$dir/drawing-$n-$(basename "$f")"
        # The same drawing cleaned in small blocks by several threads.
        if [[ $t == clean_pass ]]; then { printf '\x87\x04\x50'; cat "$f"; } >"$dir/blocks-$n-$(basename "$f")"; fi
      done
      ;;
  esac
  case $t in
    settings_load | field_reader)
      for f in "${settings_files[@]}"; do
        n=$((n + 1))
        cp "$f" "$dir/settings-$n-$(basename "$f")"
      done
      ;;
  esac
}

run_target() {
  local t=$1
  local corpus=$build/corpus/$t findings=$build/findings/$t
  mkdir -p "$corpus" "$findings" "$build/logs"
  make_seeds "$t"
  # -timeout catches a hang; -max_len keeps inputs at a size that runs hundreds of times a second
  # or more. Longer inputs come from the targets themselves: they place inputs across the reader's
  # 1 MiB block boundary, at the end of a line near the longest a drawing may have (64 MiB,
  # long_line), and at the end of a settings file near the largest Load reads (1 MiB). The
  # readers get inputs long enough for lines and files longer than their first buffers.
  local max_len=8192
  case $t in
    clean_pass | faces_pass) max_len=32768 ;;
    line_reader | settings_load) max_len=65536 ;;
  esac
  # A long run may ask for longer inputs for the readers and passes (TIDEX_FUZZ_MAX_LEN bytes).
  case $t in
    clean_pass | faces_pass | line_reader | long_line | acis_body) max_len=${TIDEX_FUZZ_MAX_LEN:-$max_len} ;;
  esac
  # The targets' scratch files go in a folder of this run's own, in memory where there is /dev/shm.
  local scratch
  scratch=$(mktemp -d /dev/shm/tidex-fuzz-"$t"-XXXXXX 2>/dev/null || mktemp -d)
  TIDEX_FUZZ_TMP=$scratch UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/${t}_fuzz" -max_total_time="$seconds" -print_final_stats=1 -timeout=25 -rss_limit_mb=2560 \
    -max_len=$max_len -artifact_prefix="$findings/" "$corpus" "$build/seeds/$t" >"$build/logs/$t.log" 2>&1 || true
  rm -rf "$scratch"
}

rm -rf "$build/findings"
echo "Fuzzing ${targets[*]} for ${seconds}s each (seeds: fuzz/seeds, tests/, ${shared}$([[ -d $shared ]] || echo ' (absent)'))"
# Two targets at a time, or TIDEX_FUZZ_PARALLEL of them.
parallel=${TIDEX_FUZZ_PARALLEL:-2}
for ((i = 0; i < ${#targets[@]}; i += parallel)); do
  pids=()
  for t in "${targets[@]:i:parallel}"; do
    run_target "$t" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
done

status=0
printf '%-15s %14s %10s  %s\n' target "inputs tried" corpus findings
for t in "${targets[@]}"; do
  log=$build/logs/$t.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  corpus_size=$(find "$build/corpus/$t" -type f | wc -l)
  mapfile -t found < <(find "$build/findings/$t" -type f | sort)
  if ((${#found[@]})); then
    status=1
    printf '%-15s %14s %10s  %s\n' "$t" "${runs:-?}" "$corpus_size" "${#found[@]}: ${found[*]}"
    grep -m1 -E 'ERROR: |check failed|runtime error|deadly signal|Timeout|out-of-memory' "$log" | sed 's/^/    /' || true
  elif [[ -z $runs ]]; then
    status=1
    printf '%-15s %14s %10s  %s\n' "$t" "?" "$corpus_size" "the run did not finish, see $log"
  else
    printf '%-15s %14s %10s  %s\n' "$t" "$runs" "$corpus_size" "none"
  fi
done
exit $status

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Super Clean of drawings of solid boxes, in both forms of their data (r2000: text in each 3DSOLID;
# r2018: binary in ACDSDATA, after the entities), against a drawing of plain 3DFACEs as many as
# the boxes' faces:
#
#   bench/run_acis_bench.sh [BOXES]        (default 100000)
#
# Prints time and peak memory of each, the time per input byte against the plain faces' and how much the peak
# memory grows from a drawing of a tenth of the boxes: only one body's data is held at a time, and
# of the r2018 bodies waiting for their data a small record each.
#
# Environment: TIDEX_BENCH_BUILD_DIR (default build), TMPDIR (where the drawings go).
set -euo pipefail
cd "$(dirname "$0")/.."

boxes=${1:-100000}
build_dir=${TIDEX_BENCH_BUILD_DIR:-build}
clean=$build_dir/cli/tidex-clean
generate=$build_dir/bench/generate_drawing
python=${TIDEX_PYTHON:-/usr/bin/python3}
max_bytes_per_box=128 # peak memory that each box more may add (r2018: its waiting handle)
max_time_ratio=12.0   # CPU time per input byte against that of the plain faces

work=$(mktemp -d "${TMPDIR:-/tmp}/tidex-acis-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# CPU seconds and peak RSS in kB of one Super Clean.
measure() {
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$clean" --super-clean -x "$1" "$work/out.dxf" >/dev/null
  awk '{ printf "%.2f %d\n", $1 + $2, $3 }' "$work/time"
}

"$generate" $((boxes * 6)) 1 "$work/faces.dxf" >/dev/null
read -r faces_cpu faces_rss < <(measure "$work/faces.dxf")
printf '%-22s %8s %12s\n' drawing "cpu s" "peak RSS MB"
printf '%-22s %8.2f %12.1f\n' "$((boxes * 6)) 3DFACEs" "$faces_cpu" "$(echo "$faces_rss / 1024" | bc -l)"
status=0
for form in r2000 r2018; do
  "$python" bench/acis_boxes.py "$boxes" "$form" "$work/boxes.dxf"
  "$python" bench/acis_boxes.py $((boxes / 10)) "$form" "$work/tenth.dxf"
  read -r cpu rss < <(measure "$work/boxes.dxf")
  read -r _ tenth_rss < <(measure "$work/tenth.dxf")
  printf '%-22s %8.2f %12.1f\n' "$boxes boxes $form" "$cpu" "$(echo "$rss / 1024" | bc -l)"
  time_ratio=$(echo "($cpu / $(stat -c %s "$work/boxes.dxf")) / (($faces_cpu + 0.01) / $(stat -c %s "$work/faces.dxf"))" | bc -l)
  per_box=$(echo "($rss - $tenth_rss) * 1024 / ($boxes - $boxes / 10)" | bc -l)
  for check in "cpu per input byte against the plain faces:$time_ratio:$max_time_ratio" \
    "bytes of peak memory per box more than a tenth of them:$per_box:$max_bytes_per_box"; do
    IFS=: read -r what value target <<<"$check"
    verdict=PASS
    (($(echo "$value <= $target" | bc -l))) || { verdict=FAIL; status=1; }
    printf '  %s %.2f (target <= %.1f) %s\n' "$what" "$value" "$target" "$verdict"
  done
done
exit $status

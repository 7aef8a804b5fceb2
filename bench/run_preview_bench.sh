#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The preview window's speed and memory on a large drawing's result, on software OpenGL:
#
#   bench/run_preview_bench.sh [FACES]        (default 2000000 faces, about 500 MB)
#
# Generates the drawing once into a temporary folder, then runs preview_bench (see its source) in
# rounds under xvfb-run, where Mesa renders OpenGL in software (llvmpipe). Each round cleans the
# drawing in the window with the preview open and reports, in the same run:
#   - the time from the list's first paint of the result to the preview's first frame of it,
#     beside the cleaning's own time from the click to that paint;
#   - frames per second while the model is turned, beside the frame rate of the same window with
#     no faces (what the window and the software renderer alone allow);
#   - the memory the preview added, per face of the model, beside the whole process's peak
#     resident memory over the same time and what of the added memory stays resident: the
#     preview's own (the faces) and the data list's mapped pages.
# Prints the medians and PASS or FAIL for each target; exits 1 if any target fails.
#
# Environment: TIDEX_BENCH_ROUNDS (default 3), TIDEX_BENCH_BUILD_DIR (default build-bench),
# TIDEX_BENCH_SEED (default 1), TMPDIR (where the drawing and the output go; needs about 1 GB).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/bench_lib.sh

faces=${1:-2000000}
rounds=${TIDEX_BENCH_ROUNDS:-3}
seed=${TIDEX_BENCH_SEED:-1}
build_dir=${TIDEX_BENCH_BUILD_DIR:-build-bench}

# Targets.
max_first_frame_ms=1000  # from the list's first line to the preview's first frame
min_orbit_fps=30         # while the model is turned, at the window's first size
max_bytes_per_face=64    # memory the preview adds

if ! command -v xvfb-run >/dev/null; then
  echo "run_preview_bench: xvfb-run is missing (Debian package \"xvfb\"; scripts/setup.sh installs it)" >&2
  exit 2
fi
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEX_BUILD_TESTS=OFF >/dev/null
elif grep -q '^TIDEX_BUILD_UI:BOOL=OFF' "$build_dir/CMakeCache.txt"; then
  cmake -S . -B "$build_dir" -DTIDEX_BUILD_UI=ON >/dev/null
fi
cmake --build "$build_dir" --target generate_drawing preview_bench >/dev/null
generate_bin=$(realpath "$build_dir/bench/generate_drawing")
preview_bin=$(realpath "$build_dir/bench/preview_bench")

work=$(mktemp -d "${TMPDIR:-/tmp}/tidex-preview-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
in=$work/drawing.dxf
out=$work/out.dxf
export XDG_CONFIG_HOME=$work/config
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

echo "Generating a drawing of $faces faces (seed $seed) ..."
"$generate_bin" "$faces" "$seed" "$in"
cat "$in" >/dev/null # into the page cache
echo "Input: $(stat -c %s "$in") bytes; $rounds rounds"

for ((round = 1; round <= rounds; round++)); do
  rm -f "$out"
  xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$preview_bin" "$in" "$out" \
    >"$work/round.txt" 2>"$work/round.err" || {
    cat "$work/round.err" >&2
    echo "run_preview_bench: the preview benchmark failed" >&2
    exit 1
  }
  cat "$work/round.txt" >>"$work/all.txt"
  printf 'round %d of %d done\n' "$round" "$rounds"
done

figure() { sed -n "s/^$1 //p" "$work/all.txt" | median_of; }
renderer=$(sed -n 's/^renderer //p' "$work/all.txt" | head -1)
view_size=$(sed -n 's/^view_size //p' "$work/all.txt" | head -1)
status=$(sed -n 's/^status //p' "$work/all.txt" | head -1)
click_ms=$(figure click_to_line_ms)
frame_ms=$(figure line_to_frame_ms)
whole_ms=$(figure whole_model_ms)
orbit_fps=$(figure orbit_fps)
orbit_faces=$(figure orbit_faces_per_frame)
empty_fps=$(figure empty_fps)
added_kb=$(figure added_peak_kb)
per_face() { awk -v k="$1" -v f="$faces" 'BEGIN { printf "%.1f", k * 1024 / f }'; }
bytes_per_face=$(per_face "$added_kb")
process_kb=$(figure process_peak_kb)
anon_kb=$(figure added_anon_kb)
file_kb=$(figure added_file_kb)
orbit_frame_ms=$(awk -v f="$orbit_fps" 'BEGIN { printf "%.1f", (f > 0) ? 1000 / f : 999 }')
max_frame_ms=$(awk -v f="$min_orbit_fps" 'BEGIN { printf "%.1f", 1000 / f }')

echo
echo "renderer: $renderer, view $view_size"
echo "preview:  $status"
printf '%-44s %10s\n' "figure (medians of $rounds rounds)" value
printf '%-44s %10s ms   (the cleaning, from the click to that line: %s ms, %s x)\n' \
  "list's first line to the preview's first frame" "$frame_ms" "$click_ms" "$(ratio "$frame_ms" "$click_ms")"
printf '%-44s %10s fps  (%s faces a frame; the window with no faces: %s fps, %s x)\n' \
  "turning the model" "$orbit_fps" "$orbit_faces" "$empty_fps" "$(ratio "$orbit_fps" "$empty_fps")"
printf '%-44s %10s ms\n' "the still model drawn whole, after its first frame" "$whole_ms"
printf '%-44s %10s B    (%s kB peak for %s faces)\n' "memory added per face" "$bytes_per_face" "$added_kb" "$faces"
printf '%-44s %10s B    (the faces %s B, the list'"'"'s mapped pages %s B)\n' "  of it resident after the first frame" \
  "$(per_face "$((anon_kb + file_kb))")" "$(per_face "$anon_kb")" "$(per_face "$file_kb")"
printf '%-44s %10s B    (%s kB, the window and the cleaning'"'"'s result included)\n' "whole process's peak, per face" \
  "$(per_face "$process_kb")" "$process_kb"
echo

verdict "first frame" "$frame_ms" "$max_first_frame_ms" "${frame_ms} ms after the list's first line (target at most ${max_first_frame_ms} ms)"
verdict "turning" "$orbit_frame_ms" "$max_frame_ms" "${orbit_fps} fps (target at least ${min_orbit_fps} fps)"
verdict "memory per face" "$bytes_per_face" "$max_bytes_per_face" "${bytes_per_face} bytes (target at most ${max_bytes_per_face})"
exit $failed

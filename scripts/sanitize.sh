#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Tidex with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and runs the
# whole test suite there. Any sanitizer report (a bad access, a leak, undefined behaviour) ends
# the test it happens in with a failure. Then the tests of what runs on several threads at once
# (the cleaning and Super Clean in blocks, the writer and its threads, the list that marks a file
# on its own thread, the command line's jobs) are built with ThreadSanitizer into build-tsan/ and
# run there: a data race fails them too.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-asan
TIDEX_BUILD_DIR=$build ./scripts/setup.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIDEX_SANITIZE=ON

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:exitcode=86:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:detect_invalid_pointer_pairs=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=exitcode=86
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

tsan=build-tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIDEX_SANITIZE_THREADS=ON >/dev/null
cmake --build "$tsan" --target entities_blocks_test faces_blocks_test stream_writer_test data_list_test clean_pass_test
export TSAN_OPTIONS=halt_on_error=1:exitcode=86:second_deadlock_stack=1
for t in cleaning/entities_blocks_test cleaning/faces_blocks_test cleaning/stream_writer_test cleaning/data_list_test \
  cleaning/clean_pass_test; do
  "$tsan/tests/$t" --gtest_brief=1
done

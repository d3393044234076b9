#!/usr/bin/env bash
# Installs what the build needs, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every
# test through ctest. Extra arguments go to ctest (e.g. ./test.sh -L model).
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_SANITIZE=ON -DVX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "$@"

# Short fuzzing smoke runs, when the fuzz targets exist.
if [ -x scripts/fuzz ] && [ -d fuzz ]; then
  scripts/fuzz --smoke
fi

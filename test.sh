#!/usr/bin/env bash
# Installs what the build needs, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test
# through ctest and then the short fuzzing smoke runs, and ends on one line for the whole run:
# "N passed, N failed, N skipped". Extra arguments go to ctest (e.g. ./test.sh -L model). VX_JOBS sets the parallel jobs of the build and of ctest (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps

jobs=${VX_JOBS:-$(nproc)}
# One clang build serves the tests and the fuzzing smoke runs. Line tables are all a sanitizer report needs;
# full debug information would treble the build's time.
build=build/sanitize
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DVX_SANITIZE=ON -DVX_BUILD_FUZZ=ON -DVX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
junit="$build/ctest-results.xml"
rm -f "$junit"
set +e
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --output-junit "$PWD/$junit" "$@"
ctest_status=$?
# VX_E2E_SOUND_SERVER=1 (as CI sets it) runs the end-to-end tests that play or record once more through a sound
# server: a private PulseAudio with a null sink, which takes audio at a sound card's pace, as the sessions'
# default ALSA device. The program then plays and records on a real PortAudio stream through ALSA's PulseAudio
# plugin, as on a desktop. The tests that neither play nor record would only repeat their first run.
sound_tests='^app\.e2e\.(openbook|play|navigate|moves|textview|contents|waveview|parlox|narrate)$'
junit_sound="$build/ctest-results-sound-server.xml"
rm -f "$junit_sound"
if [ "${VX_E2E_SOUND_SERVER:-}" = 1 ]; then
  echo "== the end-to-end tests that play or record, through a sound server"
  pulse_dir=$(mktemp -d)
  mkdir -p "$pulse_dir/runtime" && chmod 700 "$pulse_dir/runtime"
  HOME="$pulse_dir" XDG_RUNTIME_DIR="$pulse_dir/runtime" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --disallow-exit --use-pid-file=no -L "module-null-sink sink_name=voxtrel_tests" \
    -L "module-native-protocol-unix socket=$pulse_dir/native auth-anonymous=1" >"$pulse_dir/server.log" 2>&1 &
  pulse_pid=$!
  for _ in $(seq 100); do [ -S "$pulse_dir/native" ] && break; sleep 0.1; done
  if [ -S "$pulse_dir/native" ]; then
    VX_E2E_ALSA_DEFAULT=pulse VX_E2E_PULSE_SERVER="unix:$pulse_dir/native" \
      ctest --test-dir "$build" --output-on-failure --parallel "$jobs" -R "$sound_tests" \
      --output-junit "$PWD/$junit_sound" || ctest_status=1
  else
    echo "the sound server did not start:" && cat "$pulse_dir/server.log"
    ctest_status=1
  fi
  kill "$pulse_pid" 2>/dev/null
  wait "$pulse_pid" 2>/dev/null
  rm -rf "$pulse_dir"
fi
set -e

# Short fuzzing smoke runs, when the fuzz targets exist; one line each ("fuzz NAME ... nothing found").
fuzz_log="$build/fuzz-smoke.txt"
: >"$fuzz_log"
fuzz_status=0
if [ -x scripts/fuzz ] && [ -d fuzz ]; then
  set +e
  scripts/fuzz --smoke --build "$build" 2>&1 | tee "$fuzz_log"
  fuzz_status=${PIPESTATUS[0]}
  set -e
fi

# The result of the whole run: ctest's cases (a skipped case is one ctest reports as not run or skipped) and
# the fuzz targets. A ctest that failed without reporting its cases counts as one failure.
python3 - "$fuzz_log" "$ctest_status" "$fuzz_status" "$junit" "$junit_sound" <<'EOF'
import os
import sys
import xml.etree.ElementTree as ET

fuzz_log, ctest_status, fuzz_status = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
passed = failed = skipped = 0
for junit in sys.argv[4:]:
    if not os.path.exists(junit):
        continue
    try:
        cases = list(ET.parse(junit).getroot().iter("testcase"))
    except ET.ParseError:
        continue
    for case in cases:
        status = case.get("status", "")
        if status == "run":
            passed += 1
        elif status in ("notrun", "disabled") or case.find("skipped") is not None:
            skipped += 1
        else:
            failed += 1
if ctest_status != 0 and failed == 0:
    failed += 1
fuzz_failed = 0
with open(fuzz_log, errors="replace") as log:
    for line in log:
        if line.startswith("fuzz "):
            if "nothing found" in line:
                passed += 1
            else:
                failed += 1
                fuzz_failed += 1
if fuzz_status != 0 and fuzz_failed == 0:
    failed += 1
print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
sys.exit(1 if failed else 0)
EOF

#!/usr/bin/env bash
# Installs what the build needs, builds the release configuration and starts the program with its arguments.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF -DVX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"

if [ -x "$build/app/voxtrel" ]; then
  exec "$build/app/voxtrel" "$@"
fi
echo "The application window is not built yet: the libraries were built in $build." >&2

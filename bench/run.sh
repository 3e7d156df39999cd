#!/usr/bin/env bash
# Runs the benchmarks against the built program and prints their figures.
set -euo pipefail
cd "$(dirname "$0")/.."
BREVAULT_PROGRAM="$PWD/build/brevault" ./build/benchmarks "$@"
# Cold start to first painted window, in headless Chromium.
node bench/first_paint.mjs

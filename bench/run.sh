#!/usr/bin/env bash
# Runs the benchmarks against the built program and prints their figures.
set -euo pipefail
cd "$(dirname "$0")/.."
BREVAULT_PROGRAM="$PWD/build/brevault" ./build/benchmarks --benchmark_filter='-^BM_ImageWorkspace' "$@"
# ISO import and extraction against cp and the bare 7-Zip, on a 1 GiB image.
bash bench/image_workspace.sh
# Cold start to first painted window, in headless Chromium.
node bench/first_paint.mjs

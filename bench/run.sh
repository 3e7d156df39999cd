#!/usr/bin/env bash
# Runs the benchmarks against the built program and prints their figures.
set -euo pipefail
cd "$(dirname "$0")/.."
BREVAULT_PROGRAM="$PWD/build/brevault" ./build/benchmarks --benchmark_filter='-^(BM_ImageWorkspace|BM_FlashCopy)' "$@"
# ISO import and extraction against cp and the bare 7-Zip, on a 1 GiB image.
bash bench/image_workspace.sh
# A large file onto a loop-device NTFS volume against dd and cp (as root).
bash bench/flash_copy.sh
# Cold start to first painted window, in headless Chromium.
node bench/first_paint.mjs

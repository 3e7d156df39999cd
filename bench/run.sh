#!/usr/bin/env bash
# Runs the benchmarks against the built program and prints their figures.
set -euo pipefail
cd "$(dirname "$0")/.."
BREVAULT_PROGRAM="$PWD/build/brevault" ./build/benchmarks --benchmark_filter='-^(BM_ImageWorkspace|BM_FlashCopy|BM_VerifyReadBack)' "$@"
# ISO import and extraction against cp and the bare 7-Zip, on a 1 GiB image.
bash bench/image_workspace.sh
# A large file onto a loop-device NTFS volume against dd and cp (as root).
bash bench/flash_copy.sh
# Reading a flashed stick back against dd iflag=direct of the same partition (as root).
bash bench/verify_readback.sh
# Cold start to first painted window, in headless Chromium.
node bench/first_paint.mjs

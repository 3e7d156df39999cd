#!/usr/bin/env bash
# Runs the benchmarks against the built program and prints their figures.
set -euo pipefail
cd "$(dirname "$0")/.."
BREVAULT_PROGRAM="$PWD/build/brevault" ./build/benchmarks --benchmark_filter='-^BM_ImageWorkspace' "$@"
bash bench/image_workspace.sh

#!/usr/bin/env bash
# The ISO workspace against cp and the bare 7-Zip on a 1 GiB image (several minutes; the disk
# must not be busy with other work meanwhile). Prints the two ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
BREVAULT_BENCH_MAKE_ISO="$PWD/bench/make_large_iso.sh" \
  ./build/benchmarks --benchmark_filter='^BM_ImageWorkspace' "$@"

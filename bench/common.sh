# Shared by the timed bench scripts: the root check, timing, rates, medians, the NTFS mount a
# flash makes and reading a figure back from a Google Benchmark run. Source it after `cd` to the
# project root; the scripts set `bytes` before calling `rate`.

# Exits quietly (a skipped benchmark is not a failure) when not root.
require_root() {
  if [[ $(id -u) -ne 0 ]]; then
    echo "$1: needs root for the loop device; skipped" >&2
    exit 0
  fi
}

now() { date +%s.%N; }
# MB/s (10^6 bytes) for `bytes` between two `now` readings.
rate() { awk -v b="$bytes" -v s="$1" -v e="$2" 'BEGIN { printf "%.1f", b / 1e6 / (e - s) }'; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }

# The kernel's NTFS driver when it has one, as the flash prefers, else ntfs-3g; a third argument
# "ro" mounts it read-only, as the read-back does.
mount_ntfs() {
  local options=${3:-rw}
  if grep -qw ntfs3 /proc/filesystems; then
    mount -t ntfs3 -o "$options" "$1" "$2"
  else
    ntfs-3g -o "$options" "$1" "$2"
  fi
}

# Runs one benchmark of ./build/benchmarks (with the environment given before the filter, as
# NAME=VALUE words) and prints its "MBps" counter; ends the script when the run gave none.
benchmark_mbps() {
  local name=$1 filter=$2 out
  shift 2
  out=$(env "$@" ./build/benchmarks --benchmark_filter="$filter" --benchmark_format=json 2>/dev/null)
  if ! grep -q '"MBps"' <<<"$out"; then
    echo "$name: the benchmark failed:" >&2
    echo "$out" >&2
    exit 1
  fi
  sed -n 's/.*"MBps": \([0-9.e+]*\).*/\1/p' <<<"$out" | xargs printf '%.1f'
}

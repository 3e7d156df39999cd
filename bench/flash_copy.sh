#!/usr/bin/env bash
# A large file onto a USB-like NTFS volume (a loop device on a sparse image, mounted the way a
# flash mounts it): the copy engine's cache-bypassing copy against `dd oflag=direct` and `cp`,
# each ending when its data is flushed. Needs root. Prints MB/s (10^6 bytes) per tool, medians of
# interleaved rounds, and the engine's ratio to dd.
#
# BREVAULT_BENCH_FLASH_MIB (default 1024) sets the file size, BREVAULT_BENCH_ROUNDS (default 5)
# the number of rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
size_mib=${BREVAULT_BENCH_FLASH_MIB:-1024}
rounds=${BREVAULT_BENCH_ROUNDS:-5}
require_root flash_copy

work=$(mktemp -d /var/tmp/brevault-bench-flash-XXXXXX)
loop=""
cleanup() {
  if mountpoint -q "$work/mnt"; then umount "$work/mnt"; fi
  if [[ -n $loop ]]; then losetup -d "$loop"; fi
  rm -rf "$work"
}
trap cleanup EXIT

truncate -s 3G "$work/usb.img" # 768 blocks of 4 MiB
loop=$(losetup --find --show "$work/usb.img")
# A stick has no holes to fill: write the whole image once, so no copy pays for the host file
# system allocating the sparse image's blocks.
dd if=/dev/zero of="$loop" bs=4M count=768 oflag=direct status=none
mkfs.ntfs -Q -F -L "Brevault Extra" "$loop" >/dev/null 2>&1
mkdir "$work/mnt"
mount_ntfs "$loop" "$work/mnt"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/source.bin"
bytes=$(stat -c %s "$work/source.bin")

run_engine() {
  engine+=("$(benchmark_mbps flash_copy '^BM_FlashCopy/' BREVAULT_BENCH_FLASH_SOURCE="$work/source.bin" \
    BREVAULT_BENCH_FLASH_TARGET="$work/mnt/engine.bin")")
}
run_dd() {
  local start
  start=$(now)
  dd if="$work/source.bin" of="$work/mnt/dd.bin" bs=4M oflag=direct conv=fsync status=none
  dd_rates+=("$(rate "$start" "$(now)")")
  rm "$work/mnt/dd.bin"
}
run_cp() {
  local start
  start=$(now)
  cp "$work/source.bin" "$work/mnt/cp.bin"
  sync "$work/mnt/cp.bin"
  cp_rates+=("$(rate "$start" "$(now)")")
  rm "$work/mnt/cp.bin"
}

# The first copy onto a fresh mount is slower whichever tool makes it: one untimed copy first.
dd if="$work/source.bin" of="$work/mnt/warm-up.bin" bs=4M oflag=direct conv=fsync status=none
rm "$work/mnt/warm-up.bin"

# The order turns every round, so no tool always runs first after a removal; each run starts with
# nothing else of ours waiting to be written.
engine=() dd_rates=() cp_rates=()
order=(run_engine run_dd run_cp)
for ((round = 0; round < rounds; round++)); do
  for ((i = 0; i < 3; i++)); do
    sync
    "${order[(round + i) % 3]}"
  done
  echo "round $((round + 1)): engine ${engine[-1]} MB/s, dd ${dd_rates[-1]} MB/s, cp ${cp_rates[-1]} MB/s"
done

engine_mbps=$(median "${engine[@]}")
dd_mbps=$(median "${dd_rates[@]}")
cp_mbps=$(median "${cp_rates[@]}")
printf 'flash copy of %d MiB onto NTFS (%s): engine %.1f MB/s, dd %.1f MB/s, cp+sync %.1f MB/s, engine/dd %.2f\n' \
  "$size_mib" "$(findmnt -no FSTYPE "$work/mnt")" "$engine_mbps" "$dd_mbps" "$cp_mbps" \
  "$(ratio "$engine_mbps" "$dd_mbps")"

#!/usr/bin/env bash
# Reading a flashed stick back: the verification's read-back of a large install image (opened
# read-only, cache dropped, mounted read-only, compared by SHA-256 with its local source) against
# `dd iflag=direct` of the same file through the same read-only mount, and of as many bytes of the
# raw NTFS partition, each after the stick's caches were dropped. Needs root. Prints MB/s (10^6
# bytes) per reader, medians of interleaved rounds, and the verification's ratio to the same-mount
# dd (the goal is 0.9 or more).
#
# BREVAULT_BENCH_VERIFY_MIB (default 1024) sets the file size, BREVAULT_BENCH_ROUNDS (default 3)
# the number of rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
size_mib=${BREVAULT_BENCH_VERIFY_MIB:-1024}
rounds=${BREVAULT_BENCH_ROUNDS:-3}
require_root verify_readback

work=$(mktemp -d /var/tmp/brevault-bench-verify-XXXXXX)
loop=""
detach() {
  if [[ -n $loop ]]; then
    partx -d "$loop" 2>/dev/null || true
    losetup -d "$loop"
    loop=""
  fi
}
cleanup() {
  if mountpoint -q "$work/mnt"; then umount "$work/mnt"; fi
  detach
  rm -rf "$work"
}
trap cleanup EXIT

# The stick as a flash leaves it: 2048 MiB FAT32, then NTFS holding BV/install.wim.
truncate -s "$((2048 + size_mib + 512))M" "$work/stick.img"
printf 'label: dos\n,2048MiB,c,*\n,,7\n' | sfdisk -q "$work/stick.img"
loop=$(losetup --find --show "$work/stick.img")
partx -a "$loop"
mkfs.vfat -F 32 -n BREVAULT "${loop}p1" >/dev/null
mkfs.ntfs -Q -F -L "Brevault Extra" "${loop}p2" >/dev/null 2>&1
mkdir "$work/mnt"
mount_ntfs "${loop}p2" "$work/mnt"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/install.wim"
bytes=$(stat -c %s "$work/install.wim")
mkdir "$work/mnt/BV"
dd if="$work/install.wim" of="$work/mnt/BV/install.wim" bs=4M oflag=direct conv=fsync status=none
umount "$work/mnt"
detach
sync "$work/stick.img"

# Right after a flash (the source's digest kept from the copy), then as a later verification
# does (the source hashed beside the stick).
run_verify() {
  verify_rates+=("$(benchmark_mbps verify_readback '^BM_VerifyReadBack/1/' \
    BREVAULT_BENCH_VERIFY_IMAGE="$work/stick.img" BREVAULT_BENCH_VERIFY_SOURCE="$work/install.wim")")
  later_rates+=("$(benchmark_mbps verify_readback '^BM_VerifyReadBack/0/' \
    BREVAULT_BENCH_VERIFY_IMAGE="$work/stick.img" BREVAULT_BENCH_VERIFY_SOURCE="$work/install.wim")")
}
# The stick attached read-only with every cache of it dropped: the image's and the partition's.
attach_cold() {
  loop=$(losetup --find --show --read-only "$work/stick.img")
  partx -a "$loop"
  sync "$work/stick.img"
  dd if="$work/stick.img" iflag=nocache count=0 status=none
  blockdev --flushbufs "${loop}p2"
}
# The same file through the same kind of read-only mount as the verification's.
run_dd_mount() {
  local start
  attach_cold
  mount_ntfs "${loop}p2" "$work/mnt" ro
  start=$(now)
  dd if="$work/mnt/BV/install.wim" of=/dev/null bs=4M iflag=direct status=none
  mount_rates+=("$(rate "$start" "$(now)")")
  umount "$work/mnt"
  detach
}
# As many bytes of the raw partition.
run_dd_raw() {
  local start
  attach_cold
  start=$(now)
  dd if="${loop}p2" of=/dev/null bs=4M count="$((bytes / 4194304))" iflag=direct status=none
  raw_rates+=("$(rate "$start" "$(now)")")
  detach
}

verify_rates=() later_rates=() mount_rates=() raw_rates=()
order=(run_verify run_dd_mount run_dd_raw)
for ((round = 0; round < rounds; round++)); do
  for ((i = 0; i < 3; i++)); do
    "${order[(round + i) % 3]}"
  done
  echo "round $((round + 1)): verify ${verify_rates[-1]} MB/s (later: ${later_rates[-1]}), dd through the mount ${mount_rates[-1]} MB/s, dd of the partition ${raw_rates[-1]} MB/s"
done

verify_mbps=$(median "${verify_rates[@]}")
later_mbps=$(median "${later_rates[@]}")
mount_mbps=$(median "${mount_rates[@]}")
raw_mbps=$(median "${raw_rates[@]}")
printf 'read-back of %d MiB from NTFS: verify after a flash %.1f MB/s (stick read and hashed; %.1f MB/s when the source is hashed too), dd iflag=direct through the same mount %.1f MB/s, of the raw partition %.1f MB/s, verify/same-mount %.2f\n' \
  "$size_mib" "$verify_mbps" "$later_mbps" "$mount_mbps" "$raw_mbps" "$(ratio "$verify_mbps" "$mount_mbps")"

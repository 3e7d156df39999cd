#!/bin/sh
# Builds a Windows-like UDF ISO of about SIZE_MIB MiB for the workspace benchmark: a large
# sources/install.wim of random bytes (incompressible, as a real one is), a small boot.wim, the
# boot folders and a few hundred small files, so 7-Zip reports progress across many entries.
#
# Usage: make_large_iso.sh OUT.iso SIZE_MIB
set -eu

iso=${1:?usage: make_large_iso.sh OUT.iso SIZE_MIB}
size=${2:?usage: make_large_iso.sh OUT.iso SIZE_MIB}
work=$(mktemp -d "$(dirname "$iso")/brevault-bench-media-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

media="$work/media"
mkdir -p "$media/boot" "$media/efi/microsoft/boot" "$media/sources" "$media/support"
printf 'fake bootmgr\r\n' >"$media/bootmgr"
head -c 2048 /dev/zero >"$media/boot/etfsboot.com"
head -c 4096 /dev/zero >"$media/efi/microsoft/boot/efisys.bin"
head -c 8388608 /dev/urandom >"$media/sources/boot.wim"
# 300 files of 256 KiB beside install.wim: 75 MiB.
i=0
while [ $i -lt 300 ]; do
  head -c 262144 /dev/urandom >"$media/support/file$i.dll"
  i=$((i + 1))
done
rest=$((size - 8 - 75))
[ "$rest" -gt 0 ] || rest=1
head -c $((rest * 1048576)) /dev/urandom >"$media/sources/install.wim"

genisoimage -quiet -udf -allow-limited-size -iso-level 3 -J -joliet-long -r \
  -V BENCH_X64FRE -b boot/etfsboot.com -no-emul-boot -boot-load-size 8 -hide boot.catalog \
  -eltorito-alt-boot -e efi/microsoft/boot/efisys.bin -no-emul-boot -o "$iso" "$media"

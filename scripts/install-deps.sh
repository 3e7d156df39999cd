#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: apt runs only when
# something is missing, and `apt-get update` runs at most once.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang-format patchelf python3 ccache
  # the fuzz build: libFuzzer with its sanitizers
  clang-16 libclang-rt-16-dev libfuzzer-16-dev
  # the deployment engine: a Windows program, cross-built; its WinPE chain runs under Wine
  g++-mingw-w64-x86-64-posix wine64
  # libraries
  nlohmann-json3-dev libcpp-httplib-dev libfmt-dev libsecret-1-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libpugixml-dev libcurl4-openssl-dev
  libyaml-cpp-dev
  libicu-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev
  # carried tools and fixtures; GRUB's BIOS core image loads bootmgr on sticks booted by BIOS
  7zip wimtools genisoimage grub-pc-bin binutils
  # software catalogue: the HTML5 tokenizer of icon discovery; the package index (SQLite in a
  # ZIP container)
  libgumbo-dev libsqlite3-dev libzip-dev
  # end-to-end tests: build a small catalogue index
  sqlite3 zip
  # USB disks: partitioning, formatting, FUSE mounts where the kernel lacks vfat/ntfs3; mtools
  # reads images back in the tests
  util-linux fdisk dosfstools ntfs-3g fusefat mtools
  # tests: booting a flashed stick image under UEFI firmware (fixture bootx64.efi, OVMF, QEMU)
  grub-common grub-efi-amd64-bin ovmf qemu-system-x86
  # tests: secret service, desktop proxy settings, window, browser
  dbus dbus-x11 gnome-keyring gsettings-desktop-schemas curl xvfb xauth imagemagick chromium
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Node and npm may come from outside Debian on some machines; only ask apt when absent.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

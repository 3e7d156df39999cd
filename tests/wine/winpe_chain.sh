#!/usr/bin/env bash
# Runs the WinPE side of a flashed stick under Wine, with stand-ins for the WinPE tools (built from
# tests/wine, see standins.cmake) that record every call in a calls log.
#
# Startup mode (default): the startup script the stick's boot image carries
# (sources/boot.wim, boot image, \Windows\System32\startnet.cmd) runs under `wine64 cmd /c`; it
# finds \deployer.exe on D: (the boot tree, labelled "Brevault") and starts it; E: is the data
# tree ("Brevault Extra"). Each --target letter is a drive link to a folder that does not exist
# yet: the diskpart stand-in creates it when a script assigns that letter, so the drive appears
# the way a freshly formatted partition does.
#
# First-start mode (--setup-complete DIR): DIR is the target's Windows tree (what was W:). Its
# Brevault folder becomes C:\Brevault, its answer file C:\windows\Panther\unattend.xml, and its
# Windows\Setup\Scripts\SetupComplete.cmd runs as Windows would run it after setup.
#
# Usage: winpe_chain.sh --prefix DIR --standins DIR --calls FILE [options]
#   --prefix DIR          Wine prefix; made (wineboot, ~15 s) when it holds none, else reused
#   --standins DIR        folder with the stand-ins (diskpart.exe, dism.exe, ...)
#   --calls FILE          the calls log (created empty)
#   --boot DIR --data DIR the stick's two partition trees (startup mode); their labels are
#                         written into them as .windows-label, as Wine reads labels
#   --target L=DIR        a drive letter diskpart brings alive (repeatable; DIR must not exist)
#   --disks FILE          the diskpart stand-in's disks ("number sizeBytes bus model letters")
#   --images SPEC         the dism stand-in's images ("1|Windows 11 Pro|15166087761;2|..."); by
#                         default those of the data tree's BV/install.wim
#   --fail NAMES          stand-ins that fail (comma-separated program names)
#   --firmware uefi|bios  PEFirmwareType 2 or 1 (default uefi)
#   --answers FILE        what the technician types (stdin); default none
#   --setup-complete DIR  first-start mode, DIR the target's Windows tree
#   --timeout SECONDS     deadline of the run (default 180)
# Prints the console output on stdout, then on stderr where the calls log and the targets are.
# Exit code: that of the script run, 124 when the deadline passed, 125 when the run could not
# be set up.
set -euo pipefail

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
tools=(wpeinit drvload diskpart dism bcdboot wpeutil powershell msiexec)

fail() {
  echo "winpe_chain.sh: $*" >&2
  exit 125
}

prefix= standins= calls= boot= data= disks= images= failing= answers=/dev/null
firmware=uefi setup_complete= timeout_s=180
targets=()
while [[ $# -gt 0 ]]; do
  [[ $# -ge 2 ]] || fail "option $1 needs a value"
  case $1 in
    --prefix) prefix=$2 ;;
    --standins) standins=$2 ;;
    --calls) calls=$2 ;;
    --boot) boot=$2 ;;
    --data) data=$2 ;;
    --target) targets+=("$2") ;;
    --disks) disks=$2 ;;
    --images) images=$2 ;;
    --fail) failing=$2 ;;
    --firmware) firmware=$2 ;;
    --answers) answers=$2 ;;
    --setup-complete) setup_complete=$2 ;;
    --timeout) timeout_s=$2 ;;
    *) fail "unknown option $1" ;;
  esac
  shift 2
done

[[ -x $wine ]] || fail "wine64 is missing (package wine64): run scripts/install-deps.sh"
[[ -n $prefix && -n $standins && -n $calls ]] || fail "--prefix, --standins and --calls are needed"
for tool in "${tools[@]}"; do
  [[ -f $standins/$tool.exe ]] || fail "no stand-in $standins/$tool.exe"
done
case $firmware in
  uefi) firmware_value=2 ;;
  bios) firmware_value=1 ;;
  *) fail "--firmware is uefi or bios, not $firmware" ;;
esac
[[ $timeout_s =~ ^[1-9][0-9]*$ ]] || fail "--timeout must be a whole number of seconds"
if [[ -n $setup_complete ]]; then
  [[ -f $setup_complete/Windows/Setup/Scripts/SetupComplete.cmd ]] ||
    fail "no Windows/Setup/Scripts/SetupComplete.cmd in $setup_complete"
else
  [[ -d $boot && -d $data ]] || fail "--boot and --data must be folders"
  [[ -f $boot/sources/boot.wim ]] || fail "no sources/boot.wim in $boot"
fi

absolute() { realpath -m "$1"; }
# How Wine's programs reach a Linux path: through drive Z:, which is "/".
windows_path() { local path; path=$(absolute "$1"); echo "Z:${path//\//\\}"; }

export WINEPREFIX WINEDEBUG=-all
WINEPREFIX=$(absolute "$prefix")
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1 || fail "wineboot could not make the prefix $WINEPREFIX"
fi
"$wineserver" -k 2>/dev/null || true
drive_c=$WINEPREFIX/drive_c
dosdevices=$WINEPREFIX/dosdevices

# Only C: (Wine's system) and Z: (the way to Linux paths) stay from earlier runs.
find "$dosdevices" -maxdepth 1 -name '[a-bd-y]:' -type l -delete
target_list=
for target in "${targets[@]}"; do
  letter=${target%%=*}
  folder=$(absolute "${target#*=}")
  [[ $letter =~ ^[A-Za-z]$ && $target == *=* ]] || fail "--target is L=DIR, not $target"
  [[ ! -e $folder ]] || fail "target folder $folder exists already"
  ln -s "$folder" "$dosdevices/${letter,,}:"
  target_list+="${target_list:+;}${letter^^}=$folder"
done

if [[ -z $setup_complete ]]; then
  printf 'Brevault' >"$boot/.windows-label"
  printf 'Brevault Extra' >"$data/.windows-label"
  ln -s "$(absolute "$boot")" "$dosdevices/d:"
  ln -s "$(absolute "$data")" "$dosdevices/e:"
fi
# Every drive link is in place before the first Wine program starts the server: it reads the
# drives once, and a drive added later is reachable by path but missing from GetLogicalDrives.

# The WinPE tools where WinPE keeps them (X:\Windows\System32 there, C:\windows\system32 here).
system32=$drive_c/windows/system32
for tool in "${tools[@]}"; do cp "$standins/$tool.exe" "$system32/$tool.exe"; done
mkdir -p "$system32/WindowsPowerShell/v1.0"
cp "$standins/powershell.exe" "$system32/WindowsPowerShell/v1.0/powershell.exe"
# Wine's own msiexec, dism and powershell would run instead of ours.
overrides=
for tool in "${tools[@]}"; do overrides+="${overrides:+;}$tool.exe=n"; done

"$wine" reg add 'HKLM\System\CurrentControlSet\Control' /v PEFirmwareType /t REG_DWORD \
  /d "$firmware_value" /f >/dev/null 2>&1 || fail "could not set PEFirmwareType"

if [[ -n $setup_complete ]]; then
  windows=$(absolute "$setup_complete")
  rm -rf "$drive_c/Brevault"
  ln -s "$windows/Brevault" "$drive_c/Brevault"
  mkdir -p "$drive_c/windows/Panther" "$drive_c/windows/Setup/Scripts"
  rm -f "$drive_c/windows/Panther/unattend.xml"
  if [[ -f $windows/Windows/Panther/unattend.xml ]]; then
    cp "$windows/Windows/Panther/unattend.xml" "$drive_c/windows/Panther/unattend.xml"
  fi
  cp "$windows/Windows/Setup/Scripts/SetupComplete.cmd" "$drive_c/windows/Setup/Scripts/"
  command='C:\windows\Setup\Scripts\SetupComplete.cmd'
else
  wim=$boot/sources/boot.wim
  index=$(wimlib-imagex info "$wim" | awk -F: '/^Boot Index/ { gsub(/ /, "", $2); print $2 }')
  [[ $index =~ ^[1-9][0-9]*$ ]] || fail "$wim marks no boot image"
  extracted=$(mktemp -d "${TMPDIR:-/tmp}/brevault-startnet-XXXXXX")
  trap 'rm -rf "$extracted"' EXIT
  wimlib-imagex extract "$wim" "$index" /Windows/System32/startnet.cmd \
    --dest-dir="$extracted" --no-acls >/dev/null || fail "no startnet.cmd in $wim image $index"
  cp "$extracted/startnet.cmd" "$drive_c/startnet.cmd"
  command='C:\startnet.cmd'
  # dism's listing shows what the stick's own image holds.
  if [[ -z $images && -f $data/BV/install.wim ]]; then
    images=$(wimlib-imagex info "$data/BV/install.wim" | awk -F': *' '
      /^Index:/ { index_ = $2 }
      /^Name:/ { name = $2 }
      /^Total Bytes:/ { printf "%s%s|%s|%s", separator, index_, name, $2; separator = ";" }')
  fi
fi

: >"$calls"
export BREVAULT_WINPE_CALLS BREVAULT_WINPE_DISKS= BREVAULT_WINPE_TARGETS=$target_list
export BREVAULT_WINPE_IMAGES=$images BREVAULT_WINPE_FAIL=$failing WINEDLLOVERRIDES=$overrides
BREVAULT_WINPE_CALLS=$(windows_path "$calls")
[[ -z $disks ]] || BREVAULT_WINPE_DISKS=$(windows_path "$disks")

console=$(mktemp "${TMPDIR:-/tmp}/brevault-console-XXXXXX")
status=0
timeout -k 5 "$timeout_s" "$wine" cmd /c "$command" <"$answers" >"$console" 2>&1 || status=$?
# Whatever the run left behind (an engine waiting for input after the deadline) ends here.
"$wineserver" -k 2>/dev/null || true
cat "$console"
rm -f "$console"

{
  echo "winpe_chain: calls log $calls"
  for target in "${targets[@]}"; do echo "winpe_chain: target ${target%%=*}: ${target#*=}"; done
  if [[ -n $setup_complete ]]; then
    if [[ -e $drive_c/windows/Panther/unattend.xml ]]; then
      echo "winpe_chain: answer file left in C:\\windows\\Panther"
    else
      echo "winpe_chain: answer file removed"
    fi
  fi
  [[ $status -ne 124 ]] || echo "winpe_chain: the run passed its deadline of $timeout_s s"
  echo "winpe_chain: exit code $status"
} >&2
exit "$status"

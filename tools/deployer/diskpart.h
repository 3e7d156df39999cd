// The diskpart scripts the engine runs (`diskpart /s <file>`): the disk inventory and the layout
// of the target disk. Scripts are Windows text: every line ends in CR LF.
//
// UEFI layout of disk 0 with letters S and W (PartitionScript(0, Firmware::kUefi, {'S', 'W'})):
//   select disk 0
//   clean
//   convert gpt
//   create partition efi size=260
//   format quick fs=fat32 label="System"
//   assign letter=S
//   create partition msr size=16
//   create partition primary
//   format quick fs=ntfs label="Windows"
//   assign letter=W
//   exit
// BIOS layout: convert mbr, an active NTFS "System" partition of 500 MB, then "Windows".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace brevault::deployer {

enum class Firmware { kUefi, kBios };

// "UEFI" or "BIOS", as bcdboot's /f takes them.
std::string_view FirmwareName(Firmware firmware);

struct TargetLetters {
  char system;   // the EFI system partition (UEFI) or the active boot partition (BIOS)
  char windows;  // where the image is applied
};

// Two free drive letters, upper case: S and W when free, else the free ones from the end of the
// alphabet. A, B and X (WinPE's own) and every letter in use (either case) are never taken.
// Error: "no free drive letters for the new partitions".
Result<TargetLetters> ChooseTargetLetters(const std::vector<char>& lettersInUse);

// Erases `disk` and lays out the partitions `firmware` boots from.
std::string PartitionScript(int disk, Firmware firmware, TargetLetters letters);

// "list disk", "exit".
std::string ListDisksScript();

// For every disk: "select disk N", "detail disk", "list partition"; then "exit".
std::string DetailDisksScript(const std::vector<int>& numbers);

}  // namespace brevault::deployer

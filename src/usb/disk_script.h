// The partitioning plan as a diskpart script: twelve lines that wipe the disk, make it MBR, and
// create, format and mount the FAT32 boot partition and the NTFS data partition. The same text
// drives the Linux run (which reads it back into a plan), so what is logged on a failure is
// exactly what was asked of the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "platform/disk_writer.h"

namespace brevault::usb {

inline constexpr int kBootPartitionMiB = 2048;
inline constexpr std::string_view kBootLabel = "Brevault";
inline constexpr std::string_view kDataLabel = "Brevault Extra";

std::string BuildDiskpartScript(int diskNumber, const std::filesystem::path& bootMount,
                                const std::filesystem::path& dataMount);

struct ScriptPartition {
  int64_t sizeMiB = 0;  // 0: the rest of the disk
  bool active = false;
  std::optional<platform::PartitionFileSystem> fileSystem{};
  std::string label;
  std::filesystem::path mountFolder;  // empty: not mounted on a folder
};

struct DiskScriptPlan {
  int diskNumber = -1;
  bool clean = false;
  bool mbr = false;
  std::vector<ScriptPartition> partitions;
};

// Reads the script back. Only the commands BuildDiskpartScript writes are understood; anything
// else is refused: "diskpart script line 3 is not understood: <line>". A drive letter ("assign"
// alone) has no meaning here and is skipped.
Result<DiskScriptPlan> ParseDiskpartScript(std::string_view script);

// The MBR type byte a partition of the plan is written with: 0x0c (FAT32 with LBA) or 0x07 (NTFS).
uint8_t MbrType(const ScriptPartition& partition);

// Carries the plan out on the opened disk, adding one line per step to `transcript`.
Status RunDiskScriptPlan(const DiskScriptPlan& plan, platform::WritableDisk& disk,
                         std::string& transcript);

}  // namespace brevault::usb

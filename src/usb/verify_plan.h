// What a flashed stick must hold: every file the flash writes, by its path on its partition,
// with the local source it is copied from (or the text it is written with).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/error.h"
#include "usb/flash_payload.h"

namespace brevault::usb {

struct ExpectedFile {
  std::filesystem::path source;  // the local file copied; empty when `text` is written instead
  std::string text;              // a template's media form
};

struct PartitionPlan {
  std::map<std::string, ExpectedFile> files;  // by path on the partition, forward slashes
  // Trees the flash does not fill: the engine writes there ("Logs", "Drivers"), or the file
  // system keeps its own files there. Nothing below them is missing or extra.
  std::vector<std::string> foreignFolders;
  // The volume label, which some FAT drivers show as an empty file at the root.
  std::string label;
  // Folders the flash creates, which must be there even when empty.
  std::vector<std::string> folders;
};

struct VerifyPlan {
  PartitionPlan boot;  // FAT32, partition 1
  PartitionPlan data;  // NTFS, partition 2
};

// Every entry a walk may visit in one plan or one partition.
inline constexpr size_t kMaxVerifiedEntries = 1000000;

// The layout the flash writes for `payload` (the boot files, the engine at `deployer`, the
// install image, Softwares, PEDrivers when present, and each template's media form).
Result<VerifyPlan> planVerification(const FlashPayload& payload,
                                    const std::filesystem::path& deployer);

}  // namespace brevault::usb

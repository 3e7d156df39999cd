// Which whole disks the running system depends on: the disk of the root file system, of every
// active swap area and of the paths the caller protects, looking through partitions and stacked
// devices (device mapper, md) down to the disks below them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "platform/linux/mount_table.h"

namespace brevault::platform {

struct SwapArea {
  std::string path;  // a block device or a file
  bool isPartition = false;
};

// The areas of a /proc/swaps text (its header line skipped).
std::vector<SwapArea> ParseSwaps(std::string_view text);

// The kernel name of the block device with this number, from `<sysRoot>/dev/block/M:m`.
std::optional<std::string> BlockNameOfDevice(const std::filesystem::path& sysRoot, dev_t device);

// The whole disks below the block device `name`: a disk itself, the disk of a partition, and the
// disks below every slave of a stacked device.
std::set<std::string> DisksBelow(const std::filesystem::path& sysRoot, std::string_view name);

// The block device `path` lives on: its file system's device, or for a file system that reports
// a device number of its own (btrfs), the block device its mount names as source. A path that
// does not exist yet counts as its nearest existing parent.
std::optional<std::string> BlockNameHoldingPath(const std::filesystem::path& sysRoot,
                                                const std::vector<MountEntry>& mounts,
                                                const std::filesystem::path& path);

struct InUseTables {
  std::filesystem::path sysRoot = "/sys";
  std::vector<MountEntry> mounts;
  std::vector<SwapArea> swaps;
};

// The disks holding an active swap area or one of `heldPaths`.
std::set<std::string> DisksInUse(const InUseTables& tables,
                                 const std::vector<std::filesystem::path>& heldPaths);

// The disks holding "/", an active swap area or one of `protectedPaths`, with the mount and swap
// tables read from `procRoot` (a missing swap table means no swap); fails when a table cannot be
// read.
Result<std::set<std::string>> DisksInUse(const std::filesystem::path& sysRoot,
                                         const std::filesystem::path& procRoot,
                                         const std::vector<std::filesystem::path>& protectedPaths);

}  // namespace brevault::platform

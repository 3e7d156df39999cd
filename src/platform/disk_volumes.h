// The partitions beside a mounted folder: a program started from one partition of a disk finds
// its partner partitions by label.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"

namespace brevault::platform {

struct DiskVolume {
  std::string device;                // "/dev/sdb2"
  std::string label;                 // the file system's label; empty when it has none
  std::filesystem::path mountPoint;  // empty when it is not mounted
};

// Every partition of the disk whose partition holds `folder`, in the disk's order. Fails when
// `folder` is not on a partition of a disk: "<folder> is not on a disk partition".
Result<std::vector<DiskVolume>> VolumesBesideFolder(const std::filesystem::path& folder);

}  // namespace brevault::platform

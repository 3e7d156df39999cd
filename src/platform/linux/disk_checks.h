// Checks shared by everything that opens a whole disk: that a listed disk is still the one
// listed, and which of its partitions are mounted.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "platform/disks.h"
#include "platform/linux/mount_table.h"

namespace brevault::platform {

// The mounts of the disk's own node and of its partitions ("/dev/sdb1" and its mount), deepest
// mount point first so that nested mounts come down before the ones they sit on.
std::vector<std::pair<std::string, MountEntry>> MountsOfDisk(const std::vector<MountEntry>& mounts,
                                                             const std::string& diskName);

// The kernel name of `disk.device` when it is still the disk listed (same size and identity)
// and not one the system runs on.
Result<std::string> CheckRealDisk(const DiskHardware& disk);

// A virtual drive's image, opened as `fd`, must still be a regular file of the listed size.
Status CheckVirtualImage(const DiskHardware& disk, int fd);

}  // namespace brevault::platform

// The two temporary folders the new partitions are mounted on during a flash, the wait until a
// partition shows up there, and taking them down again without ever deleting what is on the
// stick.
#pragma once

#include <chrono>
#include <filesystem>

#include "common/error.h"

namespace brevault::usb {

struct MountFolders {
  std::filesystem::path boot;  // "brevault-usb-boot-*", the FAT32 boot partition
  std::filesystem::path data;  // "brevault-usb-data-*", the NTFS data partition
};

// Both folders in the system's temporary folder; when the second cannot be made the first is
// removed again.
Result<MountFolders> CreateMountFolders();

// Unmounts each folder that is still a mount point, then removes the folders that are no longer
// mount points (only while empty). A folder whose volume cannot be unmounted stays where it is
// (deleting it would delete the stick's contents). Failures are logged, not returned.
void CleanUpMountFolders(const MountFolders& folders);

// Waits until a volume is mounted at `folder`, probing it with a small file when the mount table
// does not show one yet: "timed out waiting for mount path <folder>/".
Status WaitForMountPath(const std::filesystem::path& folder, std::chrono::milliseconds limit);

}  // namespace brevault::usb

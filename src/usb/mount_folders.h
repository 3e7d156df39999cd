// The two temporary folders the new partitions are mounted on during a flash, the wait until a
// partition shows up there, and taking them down again without ever deleting what is on the
// stick.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/error.h"

namespace brevault::usb {

struct MountFolders {
  std::filesystem::path boot;  // "brevault-usb-<process id>-boot-*", the FAT32 boot partition
  std::filesystem::path data;  // "brevault-usb-<process id>-data-*", the NTFS data partition
};

// Both folders in the system's temporary folder, named with this process's id; when the second
// cannot be made the first is removed again.
Result<MountFolders> CreateMountFolders();

// The process id in the name of a mount folder; unset for any other name.
std::optional<long> MountFolderProcess(std::string_view name);

// Takes down the mount folders in the system's temporary folder whose process has ended (a flash
// or read-back that was killed) the way CleanUpMountFolders does; each step is logged.
void CleanUpLeftoverMountFolders();

// Unmounts each folder that is still a mount point, then removes the folders that are no longer
// mount points (only while empty). A folder whose volume cannot be unmounted stays where it is
// (deleting it would delete the stick's contents). Failures are logged, not returned.
void CleanUpMountFolders(const MountFolders& folders);

// Waits until a volume is mounted at `folder`, probing it with a small file when the mount table
// does not show one yet: "timed out waiting for mount path <folder>/".
Status WaitForMountPath(const std::filesystem::path& folder, std::chrono::milliseconds limit);

}  // namespace brevault::usb

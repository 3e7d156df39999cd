// Folders that volumes are mounted on: which block device a folder shows, waiting for one to
// appear, flushing it so the data reaches the medium, and taking it down without ever deleting
// what is on the volume.
#pragma once

#include <filesystem>
#include <string>

#include "common/error.h"

namespace brevault::platform {

// The block device mounted at `folder` ("/dev/sdb1"), from the mount table. A folder that is not
// a mount point fails with "no volume mounted at <folder>".
Result<std::string> MountedVolume(const std::filesystem::path& folder);

// Whether `folder` is a mount point now.
bool IsMountPoint(const std::filesystem::path& folder);

// Makes everything written below the mount point `folder` durable on the medium: on a kernel
// file system its sync; on FUSE (where a file-system sync does not reach the daemon) a file
// flush, which makes ntfs-3g and fusefat write back, and then a flush of the partition's block
// device. Fails with MountedVolume's error when nothing is mounted there.
Status FlushMountedVolume(const std::filesystem::path& folder);

// Unmounts `folder` (never lazily); "cannot unmount <folder>: target is busy" when it stays.
Status Unmount(const std::filesystem::path& folder);

}  // namespace brevault::platform

/*
 * Lists the partitions that share a disk with a given folder, each with its label and mount point.
 * The folder is resolved to a canonical path and the deepest mount holding it is found in the
 * mount table. That mount's block device is then looked up under /sys/dev/block, and it must be a
 * partition. The parent disk's other devices are then listed, each labelled through blkid and
 * matched back to a mount by device number.
 */
#include "platform/disk_volumes.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/linux/block_device.h"
#include "platform/linux/mount_table.h"
#include "platform/process.h"

namespace brevault::platform {

namespace fs = std::filesystem;

namespace {

// The block device a mount shows: its source when that is a device node (FUSE), else the
// device number the kernel file system reports.
std::optional<dev_t> MountDevice(const MountEntry& mount) {
  struct stat source {};
  if (mount.source.starts_with('/') && stat(mount.source.c_str(), &source) == 0 &&
      S_ISBLK(source.st_mode)) {
    return source.st_rdev;
  }
  // Major 0 marks a device number that no block device backs (tmpfs, proc and the like), so such
  // mounts give no device.
  if (mount.major == 0) return std::nullopt;
  return makedev(mount.major, mount.minor);
}

// The deepest mount that holds `path`.
const MountEntry* MountHolding(const std::vector<MountEntry>& mounts, const fs::path& path) {
  const MountEntry* best = nullptr;
  for (const MountEntry& mount : mounts) {
    fs::path point(mount.mountPoint);
    // A mount point holds `path` when all of its components are a prefix of the path's components.
    // "/mnt/a" holds "/mnt/a/b" but "/mnt/ab" does not, since whole components are compared, not
    // characters.
    auto [end, _] = std::mismatch(point.begin(), point.end(), path.begin(), path.end());
    if (end != point.end()) continue;
    // With ">=", a later entry of equal length wins, so among mounts stacked on one point the last
    // in the table is chosen.
    if (!best || mount.mountPoint.size() >= best->mountPoint.size()) best = &mount;
  }
  return best;
}

std::string LabelOf(const std::string& device) {
  Result<RunResult> run =
      RunProcess({.command = {"blkid", {"-p", "-o", "value", "-s", "LABEL", device}}});
  // A failed run and a missing label both give an empty label.
  if (!run || !run->status.Success()) return "";
  return std::string(TrimSpace(run->out));
}

fs::path MountPointOf(const std::vector<MountEntry>& mounts, dev_t number) {
  for (const MountEntry& mount : mounts) {
    // The first mount of the device in the table is returned; an empty path means it is not
    // mounted.
    if (MountDevice(mount) == number) return mount.mountPoint;
  }
  return {};
}

}  // namespace

Result<std::vector<DiskVolume>> VolumesBesideFolder(const fs::path& folder) {
  std::error_code error;
  fs::path path = fs::canonical(folder, error);
  if (error) return Fail(SystemError("resolve", folder.string(), error.value()));
  Result<std::vector<MountEntry>> mounts = ReadMountTable();
  if (!mounts) return Fail(mounts.error());
  std::string notOnDisk = fmt::format("{} is not on a disk partition", folder.string());
  const MountEntry* mount = MountHolding(*mounts, path);
  std::optional<dev_t> number = mount ? MountDevice(*mount) : std::nullopt;
  if (!number) return Fail(notOnDisk);
  fs::path partition =
      fs::canonical(fmt::format("/sys/dev/block/{}:{}", major(*number), minor(*number)), error);
  // The link resolves to the device's sysfs folder. Only a partition's folder has a "partition"
  // file, so a folder on an unpartitioned disk is refused.
  if (error || !fs::exists(partition / "partition")) return Fail(notOnDisk);

  std::vector<DiskVolume> volumes;
  // A partition's sysfs folder sits inside its disk's folder, so for ".../sdb/sdb1" the parent's
  // name is "sdb".
  std::string disk = partition.parent_path().filename();
  for (const BlockDevice& device : DiskAndPartitions("/sys", disk)) {
    // Only the disk itself is skipped; the folder's own partition stays in the list.
    if (device.name == disk) continue;
    std::string node = "/dev/" + device.name;
    volumes.push_back({node, LabelOf(node), MountPointOf(*mounts, device.number)});
  }
  return volumes;
}

}  // namespace brevault::platform

/*
 * Checks, just before a disk is opened, that a listed disk or image still matches what was listed,
 * and finds the mounts that sit on a disk. MountsOfDisk pairs each device of the disk, as sysfs
 * lists it, with the mount entries that match it by device number or by a block-device source
 * path, then orders them deepest first. CheckRealDisk re-reads the disk's sysfs record and
 * compares its sequence, size and identity. It then refuses a disk the running system uses and
 * confirms that the given path is that disk's node. CheckVirtualImage checks an open image's file
 * type and size.
 */
#include "platform/linux/disk_checks.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/file_system.h"
#include "platform/linux/block_device.h"
#include "platform/linux/in_use_disks.h"
#include "platform/linux/sysfs_disk.h"

namespace brevault::platform {

namespace {
const std::filesystem::path kSysRoot = "/sys";
}  // namespace

std::vector<std::pair<std::string, MountEntry>> MountsOfDisk(const std::vector<MountEntry>& mounts,
                                                             const std::string& diskName) {
  std::vector<std::pair<std::string, MountEntry>> found;
  for (const BlockDevice& device : DiskAndPartitions(kSysRoot, diskName)) {
    for (const MountEntry& mount : mounts) {
      struct stat source {};
      bool sameNumber = makedev(mount.major, mount.minor) == device.number;
      // FUSE mounts of a partition show the partition only as their source.
      bool sameSource = mount.source.starts_with('/') && stat(mount.source.c_str(), &source) == 0 &&
                        S_ISBLK(source.st_mode) && source.st_rdev == device.number;
      // The two tests are joined by or, so a mount that matches both ways is added once for that
      // device.
      if (sameNumber || sameSource) found.emplace_back("/dev/" + device.name, mount);
    }
  }
  // Longer mount point first: "/mnt/a/b" (8 characters) sorts before "/mnt/a" (6), so a loop
  // walking this order takes nested mounts down first. String length stands in for depth here.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.second.mountPoint.size() > b.second.mountPoint.size();
  });
  return found;
}

Result<std::string> CheckRealDisk(const DiskHardware& disk) {
  std::optional<std::string> name = KernelNameOfDevicePath(disk.device);
  if (!name) return Fail(fmt::format("{} is not a disk device", Quote(disk.device)));
  std::optional<DiskHardware> fresh = ReadSysfsDisk(kSysRoot, *name);
  if (!fresh) return Fail(fmt::format("disk {} is no longer present", disk.device));
  // A recorded sequence of 0 means none was read, so only the fields below decide. Otherwise a
  // changed sequence means a new medium, even when size and identity still match.
  if (disk.diskSequence != 0 && fresh->diskSequence != disk.diskSequence) {
    return Fail(fmt::format("disk {} is not the one listed: its medium was replaced", disk.device));
  }
  if (fresh->sizeBytes != disk.sizeBytes || fresh->serial != disk.serial ||
      fresh->uniqueId != disk.uniqueId || fresh->vendor != disk.vendor ||
      fresh->product != disk.product) {
    return Fail(
        fmt::format("disk {} is not the one listed: its size or identity changed", disk.device));
  }
  // No extra protected paths are passed: only the disks the running system itself depends on, read
  // from /sys and /proc, count here.
  Result<std::set<std::string>> inUse = DisksInUse(kSysRoot, "/proc", {});
  if (!inUse) return Fail(inUse.error());
  if (inUse->contains(*name)) {
    return Fail(fmt::format("disk {} holds the running system", disk.device));
  }
  // The first listed device is taken as the disk itself. The given path must be a block node with
  // exactly that device number, so a plain file, or a node now pointing elsewhere, fails.
  std::vector<BlockDevice> devices = DiskAndPartitions(kSysRoot, *name);
  struct stat st {};
  if (devices.empty() || stat(disk.device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode) ||
      st.st_rdev != devices.front().number) {
    return Fail(fmt::format("{} is not the block device of disk {}", disk.device, *name));
  }
  return *name;
}

Status CheckVirtualImage(const DiskHardware& disk, int fd) {
  struct stat image {};
  if (fstat(fd, &image) != 0) return Fail(SystemError("stat", disk.device, errno));
  if (!S_ISREG(image.st_mode)) {
    return Fail(fmt::format("image {} is not a regular file", disk.device));
  }
  // Any difference from the listed size, grown or shrunk, means the image is treated as a
  // different one.
  if (static_cast<int64_t>(image.st_size) != disk.sizeBytes) {
    return Fail(fmt::format("image {} is not the one listed: its size changed", disk.device));
  }
  return Ok();
}

}  // namespace brevault::platform

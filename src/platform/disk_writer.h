// Rewriting one whole disk: unmount what the desktop mounted, wipe old signatures, write an MBR
// partition table, format and mount the partitions, and flush them so the data reaches the
// medium. A virtual drive's image file is attached to a loop device for the time the disk is open.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "platform/disks.h"

namespace brevault::platform {

enum class PartitionFileSystem { kFat32, kNtfs };

struct MbrPartition {
  int64_t sizeMiB = 0;  // 0: the rest of the disk
  uint8_t type = 0x07;  // MBR type byte (0x0c FAT32 LBA, 0x07 NTFS)
  bool active = false;  // the boot flag
};

class WritableDisk {
 public:
  // Opens `disk` for rewriting. A virtual drive's image is attached to a free loop device. With
  // `virtualOnly` a real disk is refused, so a run over virtual drives can never touch one. Every
  // later step that writes refuses once the device holds another medium than the one identified
  // (a stick swapped under the same name).
  static Result<std::unique_ptr<WritableDisk>> Open(const DiskHardware& disk, bool virtualOnly);
  // Releases what Open attached (partition nodes of a loop device, the loop device). Partitions
  // must be unmounted first; a failure is logged.
  virtual ~WritableDisk() = default;

  // Every later step that runs a tool is killed at `deadline` and fails as timed out.
  virtual void SetDeadline(std::chrono::steady_clock::time_point deadline) = 0;

  // The block device being rewritten ("/dev/sdb", "/dev/loop3").
  virtual const std::string& DevicePath() const = 0;
  // Unmounts every mounted partition of the disk (never lazily). A partition that stays busy is
  // refused: "cannot unmount /dev/sdb1 (mounted at /media/x): target is busy".
  virtual Status UnmountPartitions() = 0;
  // Erases every old file-system and partition-table signature, writes a new MBR table with
  // `partitions` in order and makes their device nodes appear.
  virtual Status WriteMbr(const std::vector<MbrPartition>& partitions) = 0;
  // Writes boot code where BIOS firmware looks for it: `mbrCode` (at most 440 bytes) over the
  // code area of the master boot record, keeping its partition table, and `loader` from the
  // second sector on; the loader must end before the first partition starts.
  virtual Status WriteBootCode(std::span<const unsigned char> mbrCode,
                               std::span<const unsigned char> loader) = 0;
  // The device of partition `number` (1-based) of the table written last.
  virtual Result<std::string> PartitionDevice(int number) const = 0;
  // Quick-formats a partition. NTFS gets the partition's start sector and a disk geometry, so
  // Windows can boot from it.
  virtual Status Format(int number, PartitionFileSystem fileSystem, const std::string& label) = 0;
  // Mounts a partition on an empty folder: the kernel's driver when it has one, else FUSE
  // (fusefat, ntfs-3g).
  virtual Status Mount(int number, PartitionFileSystem fileSystem,
                       const std::filesystem::path& folder) = 0;
};

}  // namespace brevault::platform

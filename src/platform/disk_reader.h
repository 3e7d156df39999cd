// Reading a whole disk back as it is on the medium: opened read-only (a virtual drive's image on
// a read-only loop device), with what the system cached of it dropped, and its partitions
// mounted read-only. Nothing here can write to the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "platform/disk_writer.h"
#include "platform/disks.h"

namespace brevault::platform {

// How big a disk is, and the sector its partition table counts in.
struct DiskGeometry {
  uint64_t sizeBytes = 0;
  uint32_t sectorBytes = 0;  // the logical sector
};

// What a partition holds, probed from the medium.
struct PartitionContent {
  std::string fileSystem;  // "FAT32", "NTFS" or another name ("exfat"); empty when none is found
  std::string label;       // empty when the file system has none
};

class ReadOnlyDisk {
 public:
  // Opens `disk` for reading. A disk with a mounted partition is refused ("cannot read /dev/sdb
  // back: /dev/sdb1 is mounted at /media/x"), since its cached files would answer instead of the
  // medium. With `virtualOnly` a real disk is refused.
  static Result<std::unique_ptr<ReadOnlyDisk>> Open(const DiskHardware& disk, bool virtualOnly);
  // Releases what Open attached. Partitions must be unmounted first; a failure is logged.
  virtual ~ReadOnlyDisk() = default;

  virtual const std::string& DevicePath() const = 0;
  // The device of partition `number` (1-based): "partition 2 does not exist on /dev/sdb".
  virtual Result<std::string> PartitionDevice(int number) const = 0;
  // Drops every cached block of the disk and its partitions (for a virtual drive also the cached
  // pages of its image), so the next reads come from the medium.
  virtual Status DropCaches() = 0;
  virtual Result<DiskGeometry> Geometry() const = 0;
  // The disk's first 512 bytes: the master boot record with its partition table.
  virtual Result<std::vector<unsigned char>> ReadMasterBootRecord() const = 0;
  // The file system and label of partition `number`, read from the partition itself.
  virtual Result<PartitionContent> ProbePartition(int number) const = 0;
  // Mounts a partition read-only on an empty folder.
  virtual Status MountReadOnly(int number, PartitionFileSystem fileSystem,
                               const std::filesystem::path& folder) = 0;
};

}  // namespace brevault::platform

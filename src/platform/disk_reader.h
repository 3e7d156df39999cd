// Reading a whole disk back as it is on the medium: opened read-only (a virtual drive's image on
// a read-only loop device), with what the system cached of it dropped, and its partitions
// mounted read-only. Nothing here can write to the disk.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/error.h"
#include "platform/disk_writer.h"
#include "platform/disks.h"

namespace brevault::platform {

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
  // Mounts a partition read-only on an empty folder.
  virtual Status MountReadOnly(int number, PartitionFileSystem fileSystem,
                               const std::filesystem::path& folder) = 0;
};

}  // namespace brevault::platform

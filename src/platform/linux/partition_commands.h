// The programs that write a partition table, format, mount and probe partitions, with their
// arguments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "platform/disk_reader.h"
#include "platform/disk_writer.h"
#include "platform/process.h"

namespace brevault::platform {

// Refuses a layout an MBR cannot hold: none or more than four partitions, a negative size, or a
// partition taking the rest of the disk before the last.
Status CheckMbrLayout(const std::vector<MbrPartition>& partitions);

// The sfdisk script of an MBR table: "label: dos", then one line per partition such as
// ",2048MiB,c,*" (size, type, boot flag) or ",,7" (the rest of the disk).
std::string MbrScript(const std::vector<MbrPartition>& partitions);

// mkfs.vfat for FAT32 (labels of up to 11 characters), mkfs.ntfs for NTFS (up to 32) with the
// partition's start sector and the geometry Windows expects to boot from it.
Result<Command> FormatCommand(PartitionFileSystem fileSystem, const std::string& device,
                              const std::string& label, int64_t startSector);

// Whether a /proc/filesystems text lists the kernel file system `name`.
bool KernelHasFileSystem(std::string_view procFileSystems, std::string_view name);

// The kernel's own driver for `fileSystem`: "vfat" or "ntfs3".
std::string KernelDriver(PartitionFileSystem fileSystem);

// `mount -t vfat|ntfs3` when the kernel can mount it, else the FUSE driver (fusefat as a block
// device mount, so the mount table names the partition, or ntfs-3g); `readOnly` mounts it so.
Command MountCommand(PartitionFileSystem fileSystem, const std::string& device,
                     const std::filesystem::path& folder, bool kernelCanMount,
                     bool readOnly = false);

// blkid reading the partition itself (not its cache) and printing KEY=value lines.
Command ProbeCommand(const std::string& device);
// blkid exits with this when it recognises nothing on the partition.
inline constexpr int kProbeFoundNothing = 2;

// The file system and label in blkid's KEY=value lines, whose values escape blanks and quotes
// with a backslash: vfat is named by its version ("FAT32"), ntfs as "NTFS", others as blkid
// names them.
PartitionContent ParseProbe(std::string_view output);

}  // namespace brevault::platform

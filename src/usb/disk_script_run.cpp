// Carrying out a partitioning plan on an opened disk, step by step as diskpart reports them.
#include <fmt/format.h>

#include "usb/bios_boot_code.h"
#include "usb/disk_script.h"

namespace brevault::usb {

namespace {

using platform::PartitionFileSystem;

// Any value other than FAT32 is named NTFS.
std::string_view FileSystemName(PartitionFileSystem fileSystem) {
  return fileSystem == PartitionFileSystem::kFat32 ? "FAT32" : "NTFS";
}

}  // namespace

// Steps run in the order diskpart would report them. The first step that fails returns its status
// unchanged, and transcript keeps the lines of the steps that were done before it.
Status RunDiskScriptPlan(const DiskScriptPlan& plan, platform::WritableDisk& disk,
                         std::string& transcript) {
  auto note = [&transcript](std::string text) { transcript += text + "\n"; };
  note(fmt::format("Disk {} is now the selected disk ({}).", plan.diskNumber, disk.DevicePath()));
  if (plan.clean) {
    // Partitions are unmounted only when the plan asks for a clean.
    if (Status unmounted = disk.UnmountPartitions(); !unmounted) return unmounted;
  }
  // One table entry for each plan partition, in plan order, so entry i is partition i+1 in the
  // loop below.
  std::vector<platform::MbrPartition> table;
  for (const ScriptPartition& partition : plan.partitions) {
    table.push_back({partition.sizeMiB, MbrType(partition), partition.active});
  }
  if (Status written = disk.WriteMbr(table); !written) return written;
  note("DiskPart succeeded in cleaning the disk and writing a new MBR partition table.");
  // Windows writes boot code with the table; without it the stick boots under UEFI only.
  Result<BiosBootCode> boot = carriedBiosBootCode();
  if (!boot) return Fail(boot.error());
  if (Status written = disk.WriteBootCode(boot->mbrCode, boot->loader); !written) return written;
  note("DiskPart wrote the boot code that starts bootmgr under BIOS firmware.");
  for (size_t i = 0; i < plan.partitions.size(); ++i) {
    const ScriptPartition& partition = plan.partitions[i];
    // Partitions are numbered from 1: the second plan partition is partition 2.
    int number = static_cast<int>(i) + 1;
    if (partition.fileSystem) {
      if (Status formatted = disk.Format(number, *partition.fileSystem, partition.label);
          !formatted) {
        return formatted;
      }
      note(fmt::format("Partition {} formatted as {} \"{}\".", number,
                       FileSystemName(*partition.fileSystem), partition.label));
    }
    if (!partition.mountFolder.empty()) {
      // Mount needs a file system, so a mounted partition with no format line is an error.
      if (!partition.fileSystem)
        return Fail(fmt::format("partition {} has no file system", number));
      if (Status mounted = disk.Mount(number, *partition.fileSystem, partition.mountFolder);
          !mounted) {
        return mounted;
      }
      note(fmt::format("Partition {} mounted at {}.", number, partition.mountFolder.string()));
    }
  }
  return Ok();
}

}  // namespace brevault::usb

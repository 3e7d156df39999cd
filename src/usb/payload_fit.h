// Whether what a flash will copy fits the stick's two partitions, decided before the wipe.
#pragma once

#include <cstdint>

#include "common/error.h"

namespace brevault::usb {

// What one partition receives.
struct PartitionLoad {
  int64_t bytes = 0;
  int64_t files = 0;
  int64_t largestFile = 0;
};

struct PayloadLoad {
  PartitionLoad boot;  // boot.wim, bootmgr, boot/, efi/
  PartitionLoad data;  // install.wim, Softwares, PEDrivers, templates
};

// The bytes the data partition gets on a disk of `diskBytes`: what is left after the 1 MiB
// alignment gap and the 2048 MiB boot partition, in whole MiB (never negative).
int64_t DataPartitionBytes(int64_t diskBytes);

// Refuses a stick whose partitions cannot hold the load, with the file systems' own overhead
// (allocation units per file, NTFS metadata, FAT tables) and FAT32's 4 GiB file-size limit.
// "selected drive is too small for this flash: ..." names what would be available and needed.
Status CheckPayloadFits(const PayloadLoad& load, int64_t diskBytes);

}  // namespace brevault::usb

// Kernel names of block devices: the stable order of disks and the names of their partitions.
#pragma once

#include <string>
#include <string_view>

namespace brevault::platform {

// Orders kernel names run by run: digit runs by value, letter runs shorter first and then byte
// by byte, so sdz < sdaa and nvme2n1 < nvme10n1.
bool KernelNameLess(std::string_view a, std::string_view b);

// The kernel name of partition `number` of `disk`: sdb -> sdb1, while a disk whose name ends in
// a digit gets a "p" first (loop0p1, nvme0n1p1, mmcblk0p1).
std::string PartitionName(std::string_view disk, int number);

// The glob that matches the partitions of `disk` in udev rules: "sdb[0-9]*", "nvme0n1p[0-9]*".
std::string PartitionNamePattern(std::string_view disk);

}  // namespace brevault::platform

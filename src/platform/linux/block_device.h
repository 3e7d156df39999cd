// Block devices as sysfs and /dev show them: a disk's partitions, device numbers, and waiting
// for partition nodes to appear after a new table was written.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace brevault::platform {

struct BlockDevice {
  std::string name;  // kernel name, "sdb1"
  dev_t number = 0;
};

// The device number in a sysfs `dev` attribute ("8:17").
std::optional<dev_t> ReadDeviceNumber(const std::filesystem::path& devAttribute);

// The disk `name` itself and, after it, every partition the kernel knows of it.
std::vector<BlockDevice> DiskAndPartitions(const std::filesystem::path& sysRoot,
                                           const std::string& name);

// The kernel name of a device path: "/dev/sdb" -> "sdb"; unset for anything but a plain name
// directly below /dev.
std::optional<std::string> KernelNameOfDevicePath(const std::string& devicePath);

// Waits (polling, up to `limit`) until /dev/<name> exists as the block device sysfs names for
// each of `names`. Fails with "<device> did not appear" for the first that did not.
Status WaitForDeviceNodes(const std::filesystem::path& sysRoot,
                          const std::vector<std::string>& names, std::chrono::milliseconds limit);

}  // namespace brevault::platform

// One whole disk as sysfs describes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/disks.h"

namespace brevault::platform {

// A sysfs attribute's text without its trailing newline; unset when it cannot be read.
std::optional<std::string> ReadSysfsText(const std::filesystem::path& path);
// A sysfs attribute holding a decimal number; unset when missing or not a number.
std::optional<int64_t> ReadSysfsNumber(const std::filesystem::path& path);

// The disk `<sysRoot>/block/<name>` as hardware (its number left unset), or nothing when it is
// never offered: a virtual device, a SCSI device other than a disk (an optical drive), a disk
// without a medium, or one whose size cannot be read.
std::optional<DiskHardware> ReadSysfsDisk(const std::filesystem::path& sysRoot,
                                          const std::string& name);

}  // namespace brevault::platform

// Loop devices that let a disk image file stand in for a disk.
#pragma once

#include <string>

#include "common/error.h"

namespace brevault::platform {

// Attaches `image` to a free loop device and returns the device ("/dev/loop3").
Result<std::string> AttachLoopDevice(const std::string& image);

// Removes the partition nodes of `device` (when it has any) and detaches it.
Status DetachLoopDevice(const std::string& device);

}  // namespace brevault::platform

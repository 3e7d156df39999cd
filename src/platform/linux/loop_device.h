// Loop devices that let a disk image file stand in for a disk.
#pragma once

#include <string>

#include "common/error.h"

namespace brevault::platform {

// Attaches `image` to a free loop device and returns the device ("/dev/loop3"); a read-only
// device refuses every write, so reading it back cannot change the image.
Result<std::string> AttachLoopDevice(const std::string& image, bool readOnly = false);

// Removes the partition nodes of `device` (when it has any) and detaches it.
Status DetachLoopDevice(const std::string& device);

}  // namespace brevault::platform

// Virtual drives: disk image files described by small JSON files, standing in for USB sticks.
#pragma once

#include <filesystem>
#include <vector>

#include "common/error.h"
#include "platform/disks.h"

namespace brevault::platform {

// One drive per `<folder>/*.json` in name order:
//   {"image": "stick.img", "vendor": "...", "product": "...", "serial": "...", "uniqueId": "..."}
// The image is a regular file named relative to the folder (no absolute path, no ".."). A
// description that cannot be read or names no usable image is left out with a log line. Fails
// only when the folder cannot be listed.
Result<std::vector<DiskHardware>> ListVirtualDisks(const std::filesystem::path& folder);

}  // namespace brevault::platform

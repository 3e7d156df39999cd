// Taking one mount down, never lazily: a busy file system stays mounted and is reported.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/error.h"

namespace brevault::platform {

// Unmounts `mountPoint`. A busy file system is refused with "cannot unmount <subject>: target is
// busy"; any other failure is "failed to unmount <mountPoint>: %w".
Status UnmountMountPoint(const std::filesystem::path& mountPoint, std::string_view subject);

}  // namespace brevault::platform

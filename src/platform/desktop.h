// Hands a folder or web address to the desktop (system file manager, default browser).
#pragma once

#include <string>

#include "common/error.h"

namespace brevault::platform {

// Starts the desktop's opener for `target` (xdg-open here) without waiting for it.
Status OpenWithDesktop(const std::string& target);

}  // namespace brevault::platform

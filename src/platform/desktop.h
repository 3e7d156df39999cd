// Hands a folder or web address to the desktop (system file manager, default browser).
#pragma once

#include <string>

#include "common/error.h"

namespace brevault::platform {

// Starts the desktop's opener for `target` (xdg-open here) and waits a moment for its verdict: an
// opener that fails at once, as one without a desktop does, is an error; one that runs on is left
// to run.
Status OpenWithDesktop(const std::string& target);

}  // namespace brevault::platform

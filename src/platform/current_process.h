// Facts about the running process.
#pragma once

#include <filesystem>

#include "common/error.h"

namespace brevault::platform {

// The id the system gave this process.
long CurrentProcessId();

// The absolute path of the program file this process runs.
Result<std::filesystem::path> CurrentExecutablePath();

}  // namespace brevault::platform

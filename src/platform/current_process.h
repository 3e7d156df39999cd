// Facts about the running process, and replacing its program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"

namespace brevault::platform {

// The id the system gave this process.
long CurrentProcessId();

// The file this process was started from.
Result<std::filesystem::path> CurrentExecutablePath();

// The arguments this process was started with, without the program name.
Result<std::vector<std::string>> CurrentProcessArguments();

// Renames `replacement` over `target` (one atomic step when both are in one folder) and runs
// `target` in this process with `args` (without the program name). Descriptors other than the
// standard streams are not passed on. Returns only when something failed.
Status ReplaceExecutableAndExec(const std::filesystem::path& replacement,
                                const std::filesystem::path& target,
                                const std::vector<std::string>& args);

}  // namespace brevault::platform

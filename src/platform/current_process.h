// Facts about the running process, and running another program in its place.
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

// The variables of our environment that a child given an environment of its own still needs to
// work as a normal program of this user (search path, home, user, locale, temporary folder), as
// "NAME=value" in a fixed order; unset and empty ones are left out.
std::vector<std::string> EssentialEnvironment();

// The arguments this process was started with, without the program name.
Result<std::vector<std::string>> CurrentProcessArguments();

// Runs `program` in this process with `args` (without the program name). Descriptors other than
// the standard streams are not passed on. Returns only when the system could not start it.
Status ExecProgram(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace brevault::platform

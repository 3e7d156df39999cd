// A file named on the command line, "-" standing for standard input.
#pragma once

#include <string>

#include "common/error.h"

namespace brevault::cli {

Result<std::string> ReadFileArgument(const std::string& path);

}  // namespace brevault::cli

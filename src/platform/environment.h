// The process environment.
#pragma once

#include <string>

namespace brevault::platform {

// The value of the environment variable `name`; empty when it is unset.
std::string GetEnv(const std::string& name);

}  // namespace brevault::platform

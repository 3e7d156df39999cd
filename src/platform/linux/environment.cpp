/*
 * Reads an environment variable, giving an empty string when it is unset.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace brevault::platform {

std::string GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? value : "";
}

}  // namespace brevault::platform

#include "platform/display.h"

#include <cstdlib>

namespace brevault::platform {

namespace {
bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}
}  // namespace

// An X11 or a Wayland session.
bool HasGraphicalDisplay() { return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"); }

}  // namespace brevault::platform

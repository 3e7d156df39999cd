#include "platform/desktop.h"

#include "platform/process.h"

namespace brevault::platform {

Status OpenWithDesktop(const std::string& target) {
  // Arguments go straight to exec, never through a shell.
  if (Status started = StartDetached({"xdg-open", {target}}); !started) {
    return Fail("failed to start xdg-open", started.error());
  }
  return Ok();
}

}  // namespace brevault::platform

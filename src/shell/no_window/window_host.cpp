// Builds without the window toolkit: the program always runs headless.
#include "shell/window_host.h"

namespace brevault {

bool WindowAvailable() { return false; }

Status RunWindow(const WindowOptions&, const WindowCallbacks&) {
  return Fail("this build has no desktop window");
}

}  // namespace brevault

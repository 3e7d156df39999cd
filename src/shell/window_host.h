// The desktop window (GTK + WebKitGTK on Linux). The toolkit lives in the window module, loaded
// the first time a window is asked for (shell/window_module.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "shell/native_shell.h"

namespace brevault {

struct WindowCallbacks {
  // Asked when the user closes the window; false keeps it open. Runs on the UI thread and may
  // show the question dialog through the NativeShell it is given.
  std::function<bool(NativeShell& shell)> allowClose;
  // Files dropped on the page: the absolute paths and the id of the element under the drop point
  // (empty when there is none).
  std::function<void(const std::vector<std::string>& paths, const std::string& targetId)>
      filesDropped;
  // Called on the UI thread once the window exists, with the NativeShell the server may use from
  // any thread until the window closes.
  std::function<void(NativeShell* shell)> ready;
  // Asked on the UI thread when SIGINT or SIGTERM arrives; false keeps the program running.
  std::function<bool()> allowTermination;
};

struct WindowOptions {
  std::string url;  // the first URL, with the token
  std::string title = "Brevault - Deploy Wizard";
  int width = 1000;
  int height = 618;
};

// Whether a window can be opened here (a display and the toolkit are available).
bool WindowAvailable();

// Opens the window and runs the event loop until it closes. Returns an error when the loop
// failed; the caller falls back to headless mode when WindowAvailable() is false.
Status RunWindow(const WindowOptions& options, const WindowCallbacks& callbacks);

}  // namespace brevault

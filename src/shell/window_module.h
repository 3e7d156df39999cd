// The window host is a module of its own (GTK + WebKitGTK), loaded only when a window opens: a
// headless start never pays for loading the toolkit. This is all the program and the module share.
#pragma once

#include "shell/window_host.h"

namespace brevault {

struct WindowModule {
  // Whether the toolkit can open a window here. Binds the toolkit to the calling thread, which
  // must be the one that later calls `run`.
  bool (*initialise)();
  // Opens the window and runs its event loop until the window closes.
  void (*run)(const WindowOptions& options, const WindowCallbacks& callbacks);
};

// The module's file, beside the program, and the function it exports that returns its table.
inline constexpr char kWindowModuleFile[] = "brevault-window.so";
inline constexpr char kWindowModuleEntry[] = "BrevaultWindowModule";
using WindowModuleEntry = const WindowModule* (*)();

}  // namespace brevault

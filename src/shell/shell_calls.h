// Calls the front end makes to its host rather than to the service: dialogs, the in-page file
// browser's folder listing, opening addresses and folders, and routing drops.
#pragma once

#include <atomic>
#include <string>

#include "common/error.h"
#include "common/json.h"
#include "shell/method_registry.h"
#include "shell/native_shell.h"

namespace brevault {

struct ShellServices {
  // Set while a window is open; null in headless mode.
  std::atomic<NativeShell*> native{nullptr};
};

void RegisterShellCalls(MethodRegistry& registry, ShellServices& services);

// {"path", "parent", "entries": [{"name", "isDir", "size"}]} with folders first, then by name.
// An empty path lists the user's home. Relative paths and unreadable folders are refused.
Result<Json> ListFolder(const std::string& path);

}  // namespace brevault

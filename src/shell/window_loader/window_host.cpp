// The window, through the window module: loaded the first time a window is asked for, and only
// when there is a display to show it on.
#include "shell/window_host.h"

#include <fmt/format.h>

#include "common/log.h"
#include "platform/current_process.h"
#include "platform/display.h"
#include "platform/shared_library.h"
#include "shell/window_module.h"

namespace brevault {

namespace {

Result<const WindowModule*> LoadWindowModule() {
  Result<std::filesystem::path> program = platform::CurrentExecutablePath();
  if (!program) return Fail(program.error());
  Result<platform::SharedLibrary> library =
      platform::SharedLibrary::Open(program->parent_path() / kWindowModuleFile);
  if (!library) return Fail(library.error());
  Result<void*> entry = library->Symbol(kWindowModuleEntry);
  if (!entry) return Fail(entry.error());
  return reinterpret_cast<WindowModuleEntry>(*entry)();
}

const WindowModule* LoadedWindowModule() {
  static const WindowModule* module = []() -> const WindowModule* {
    Result<const WindowModule*> loaded = LoadWindowModule();
    if (loaded) return *loaded;
    LogLine(fmt::format("failed to load the window: {}", loaded.error().message()));
    return nullptr;
  }();
  return module;
}

}  // namespace

bool WindowAvailable() {
  static const bool available = platform::HasGraphicalDisplay() &&
                                LoadedWindowModule() != nullptr &&
                                LoadedWindowModule()->initialise();
  return available;
}

Status RunWindow(const WindowOptions& options, const WindowCallbacks& callbacks) {
  if (!WindowAvailable()) return Fail("no display to open the window on");
  LoadedWindowModule()->run(options, callbacks);
  return Ok();
}

}  // namespace brevault

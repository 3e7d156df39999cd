// The window, through the window module: loaded the first time a window is asked for, and only
// when there is a display to show it on.
#include "shell/window_host.h"

#include <span>

#include <fmt/format.h>

#include "common/embedded_file.h"
#include "common/log.h"
#include "platform/display.h"
#include "platform/shared_library.h"
#include "shell/window_module.h"

namespace brevault {

// Generated from the built window module (CMakeLists.txt).
std::span<const EmbeddedFile> EmbeddedWindowModule();

namespace {

// The window module is carried inside the program, so an update that replaces the program file
// brings its window along (a module file beside it would stay at the old version).
Result<const WindowModule*> LoadWindowModule() {
  std::span<const EmbeddedFile> carried = EmbeddedWindowModule();
  if (carried.empty()) {
    return Fail(fmt::format("{} is not carried in this build", kWindowModuleFile));
  }
  Result<platform::SharedLibrary> library =
      platform::SharedLibrary::OpenImage(kWindowModuleFile, carried.front().data);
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

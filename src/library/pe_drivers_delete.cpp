#include <mutex>

#include <fmt/format.h>

#include "app/app.h"
#include "app/data_layout.h"
#include "common/path_rules.h"
#include "common/text.h"
#include "library/pe_drivers.h"
#include "platform/file_system.h"

namespace brevault {

namespace {

Error OutsideError(const std::string& argument) {
  return Error(
      fmt::format("WinPE driver path {} is outside the PEDrivers folder", Quote(argument)));
}

// The entry's path below the library ("/" separated, clean), or the refusal.
Result<std::string> ResolveRelativePath(const std::string& argument) {
  std::string_view trimmed = TrimSpace(argument);
  if (trimmed.empty()) return Fail("WinPE driver path is required");
  // Both separators count; rooted paths, drive letters, device names and climbing out are refused.
  std::optional<std::string> inside = EntryInsideBase(trimmed);
  if (!inside) return Fail(OutsideError(argument));
  return *inside;
}

// Inspects the entry and every folder on the way to it without following a link, so a planted
// link can never lead the deletion out of the library.
Status CheckEntry(const fs::path& library, const std::string& relative,
                  const std::string& argument) {
  fs::path path = library;
  for (const fs::path& element : fs::path(relative)) {
    path /= element;
    Result<platform::FileInfo> info = platform::Lstat(path);
    if (!info && IsNotExist(info.error())) {
      return Fail(fmt::format("the WinPE driver {} does not exist", Quote(argument)));
    }
    if (!info) {
      return Fail(fmt::format("failed to inspect the WinPE driver {}", Quote(argument)),
                  info.error());
    }
    if (info->kind == platform::FileKind::kSymlink) {
      return Fail(fmt::format("the WinPE driver {} is a symbolic link", Quote(argument)));
    }
    bool last = path == library / relative;
    if (!last && info->kind != platform::FileKind::kDirectory) {
      return Fail(fmt::format("the WinPE driver {} does not exist", Quote(argument)));
    }
  }
  return Ok();
}

}  // namespace

Status DeletePEDriver(App& app, const std::string& relativePath) {
  std::unique_lock flashLock(app.flashMu, std::try_to_lock);
  if (!flashLock.owns_lock()) return Fail(PEDriversBusyError(app));
  std::lock_guard driversLock(app.library.peDriversMu);

  Result<fs::path> library = EnsurePEDriversDir();
  if (!library) return Fail(library.error());
  if (auto state = inspectPEDriversDirectory(*library); !state) return Fail(state.error());
  Result<std::string> relative = ResolveRelativePath(relativePath);
  if (!relative) return Fail(relative.error());
  std::error_code ec;
  fs::path absoluteLibrary = fs::absolute(*library, ec);
  if (ec) {
    return Fail("failed to resolve the PEDrivers folder",
                SystemError("abs", library->string(), ec.value()));
  }
  if (Status checked = CheckEntry(absoluteLibrary, *relative, relativePath); !checked) {
    return checked;
  }
  if (Status removed = platform::RemoveTree(absoluteLibrary / *relative); !removed) {
    return Fail(fmt::format("failed to remove the WinPE driver {}", Quote(relativePath)),
                removed.error());
  }
  return Ok();
}

}  // namespace brevault

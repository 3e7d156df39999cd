/*
 * Locates the WinPE driver library under the data root and classifies what stands there without
 * following links. An absent path gives exists false and a plain folder gives exists true; a link,
 * a non-folder or a failed inspection becomes an error.
 */
#include "library/pe_drivers_model.h"

#include <fmt/format.h>

#include "app/data_layout.h"
#include "platform/file_system.h"

namespace brevault {

fs::path peDriversDirectory() { return DataRoot() / "PEDrivers"; }

Result<LibraryFolderState> inspectPEDriversDirectory(const fs::path& library) {
  Result<platform::FileInfo> info = platform::Lstat(library);
  if (!info) {
    if (IsNotExist(info.error())) return LibraryFolderState{false};
    return Fail("failed to inspect the WinPE drivers directory", info.error());
  }
  if (info->kind == platform::FileKind::kSymlink) {
    return Fail(
        fmt::format("WinPE drivers directory {} is a symbolic link", Quote(library.string())));
  }
  if (info->kind != platform::FileKind::kDirectory) {
    return Fail(fmt::format("WinPE drivers path {} is not a directory", Quote(library.string())));
  }
  return LibraryFolderState{true};
}

}  // namespace brevault

/*
 * Builds the library tree for the front end while holding only the driver lock, so it waits out an
 * import or deletion but not a flash. An absent library yields an empty list; otherwise folders
 * come before files, and a link anywhere fails the whole read.
 */
#include <mutex>

#include <fmt/format.h>

#include "app/app.h"
#include "library/pe_drivers.h"
#include "platform/tree_walk.h"

namespace brevault {

Result<std::vector<PEDriverNode>> GetPEDriverTree(App& app) {
  std::lock_guard lock(app.library.peDriversMu);
  fs::path library = peDriversDirectory();
  auto state = inspectPEDriversDirectory(library);
  if (!state) return Fail(state.error());
  if (!state->exists) return std::vector<PEDriverNode>{};
  platform::TreeWalker walker({
      .order = platform::WalkOrder::kFoldersFirst,
      .tooManyEntries = "the WinPE drivers folder contains too many entries",
      .listFailed =
          [](const fs::path& folder, const Error& cause) {
            return Error::Wrap(
                fmt::format("failed to read the WinPE drivers folder {}", Quote(folder.string())),
                cause);
          },
  });
  return platform::ReadFileTree(walker, library, "", [](const platform::WalkEntry& entry) {
    if (entry.kind == platform::FileKind::kSymlink) {
      return Status(Fail(
          fmt::format("WinPE driver entry {} is a symbolic link", Quote(entry.path.string()))));
    }
    return Ok();
  });
}

}  // namespace brevault

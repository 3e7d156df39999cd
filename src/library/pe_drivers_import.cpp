/*
 * Carries out a WinPE driver import under the two locks. importPEDrivers tries the deployment-data
 * lock, waits for the driver lock, drops blank paths and has planPEDriverImport validate the rest.
 * It then hands the plan to copyPlannedPEDrivers, which creates the library folder if needed,
 * copies every item into a fresh staging folder under the data root and renames the items into the
 * library one at a time, removing earlier moves when one fails. A scoped guard removes the staging
 * folder on every exit, and a library folder created by this call is removed again after a
 * failure. PEDriversBusyError, which deletion also uses, tells callers what kind of holder caused
 * a refusal.
 */
#include "library/pe_drivers_import.h"

#include <cerrno>
#include <mutex>

#include <fmt/format.h>

#include "app/app.h"
#include "app/data_layout.h"
#include "common/text.h"
#include "library/asset_copy.h"
#include "library/pe_drivers.h"
#include "platform/file_system.h"

namespace brevault {

const Error ErrPEDriversBusy =
    Error::Sentinel("WinPE drivers cannot be changed while a USB flash is in progress");
const Error ErrPEDriversChanging = Error::Sentinel(
    "WinPE drivers cannot be changed while another WinPE driver import or deletion is in "
    "progress");

// Called only after a failed try on flashMu. A running flash is checked first. Otherwise the
// driver lock is probed: if it is free, the holder was a template or script change and
// ErrPEDriversBusy is returned; if it is held, another import or deletion is running and
// ErrPEDriversChanging is returned.
Error PEDriversBusyError(App& app) {
  if (app.flashInProgress.load()) return ErrPEDriversBusy;
  // An import or deletion holds the driver lock for as long as the deployment-data lock.
  std::unique_lock driversLock(app.library.peDriversMu, std::try_to_lock);
  // A lock won by the probe is released as soon as driversLock leaves scope, so the probe changes
  // nothing.
  return driversLock.owns_lock() ? ErrPEDriversBusy : ErrPEDriversChanging;
}

namespace {

// Creates the library folder when missing; tells whether this call created it.
Result<bool> PrepareLibrary(const fs::path& library) {
  // A link or a file standing at the library path is refused here rather than written into.
  auto before = inspectPEDriversDirectory(library);
  if (!before) return Fail(before.error());
  if (before->exists) return false;
  if (Status made = platform::MakeDirs(library); !made) {
    return Fail("failed to create the WinPE drivers directory", made.error());
  }
  // Inspects again after creation so that whatever now stands at the path is still a plain folder;
  // only its error matters.
  auto after = inspectPEDriversDirectory(library);
  if (!after) return Fail(after.error());
  return true;
}

// Errors name the item by its destination name, which is also its name inside the staging folder.
Status StageItem(const fs::path& staging, const plannedPEDriverImport& item) {
  fs::path destination = staging / item.destinationName;
  if (item.isDirectory) {
    if (Status copied = copyAssetDirectoryTree(item.sourcePath, destination); !copied) {
      return Fail(fmt::format("failed to copy the driver folder {}", Quote(item.destinationName)),
                  copied.error());
    }
    return Ok();
  }
  if (Status copied = copyFileToPath(item.sourcePath, destination); !copied) {
    return Fail(fmt::format("failed to copy the driver file {}", Quote(item.destinationName)),
                copied.error());
  }
  return Ok();
}

// Moves the staged items in plan order; on a failure removes those already moved.
Status MoveIntoLibrary(const fs::path& staging, const fs::path& library,
                       const std::vector<plannedPEDriverImport>& items,
                       const BeforePEDriverMove& beforeMove) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (beforeMove) beforeMove(i, items[i]);
    const std::string& name = items[i].destinationName;
    // An entry that appeared since validation makes the move fail instead of being replaced.
    Status moved = platform::RenameNoReplace(staging / name, library / name);
    // The hook runs before each move, so a test can change the library between two renames.
    if (moved) continue;
    std::vector<Error> errors = {
        Error::Wrap(fmt::format("failed to move {} into the WinPE drivers folder", Quote(name)),
                    moved.error())};
    // Only items 0 to i-1 were moved; item i is still in staging and goes with it. Every removal
    // is tried even after one fails.
    for (size_t done = 0; done < i; ++done) {
      if (Status removed = platform::RemoveTree(library / items[done].destinationName); !removed) {
        errors.push_back(removed.error());
      }
    }
    // Example: the third move fails and one rollback removal also fails, so two errors are joined;
    // with no rollback error, the move error is returned on its own.
    return Fail(errors.size() == 1 ? errors.front() : Error::Join(errors));
  }
  return Ok();
}

Status StageAndMove(const fs::path& staging, const fs::path& library,
                    const std::vector<plannedPEDriverImport>& items,
                    const BeforePEDriverMove& beforeMove) {
  // Every item is staged before any is moved, so a copy failure leaves the library untouched.
  for (const plannedPEDriverImport& item : items) {
    if (Status staged = StageItem(staging, item); !staged) return staged;
  }
  return MoveIntoLibrary(staging, library, items, beforeMove);
}

}  // namespace

Status copyPlannedPEDrivers(const fs::path& dataRoot, const fs::path& library,
                            const std::vector<plannedPEDriverImport>& items,
                            const BeforePEDriverMove& beforeMove) {
  // created records whether the library folder has to be removed again after a failure.
  Result<bool> created = PrepareLibrary(library);
  if (!created) return Fail(created.error());
  // The lambda scopes the staging folder and its removal guard, so staging is gone before the
  // library folder removal below runs.
  Status result = [&]() -> Status {
    // Beside the library, on the same volume, so that the final moves are renames.
    Result<fs::path> staging = platform::MakeTempDir(dataRoot, "pedrivers-import-");
    if (!staging) return Fail("failed to create a temporary staging folder", staging.error());
    platform::ScopedTreeRemoval stagingRemoval(*staging);
    return StageAndMove(*staging, library, items, beforeMove);
  }();
  // Leave no trace of a failed import; only a folder that is still empty can be removed.
  if (!result && *created) (void)platform::RemoveEntry(library);
  return result;
}

Status importPEDrivers(App& app, const std::vector<std::string>& paths,
                       const BeforePEDriverMove& beforeMove) {
  std::unique_lock flashLock(app.flashMu, std::try_to_lock);
  // The order is flashMu, then peDriversMu, as in DeletePEDriver; GetPEDriverTree takes only
  // peDriversMu.
  if (!flashLock.owns_lock()) return Fail(PEDriversBusyError(app));
  std::lock_guard driversLock(app.library.peDriversMu);

  std::vector<std::string> selected;
  // Blank entries are dropped, and an all-blank selection is refused before the library is
  // touched.
  for (const std::string& path : paths) {
    std::string_view trimmed = TrimSpace(path);
    if (!trimmed.empty()) selected.emplace_back(trimmed);
  }
  if (selected.empty()) return Fail("no WinPE driver files or folders were selected");

  // The path is passed unresolved; planPEDriverImport makes its own absolute, clean copy for
  // comparisons.
  fs::path library = peDriversDirectory();
  auto plan = planPEDriverImport(library, selected);
  if (!plan) return Fail(plan.error());
  return copyPlannedPEDrivers(DataRoot(), library, *plan, beforeMove);
}

Status ImportPEDrivers(App& app, const std::vector<std::string>& paths) {
  return importPEDrivers(app, paths, {});
}

}  // namespace brevault

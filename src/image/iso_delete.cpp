/*
 * Deletes the extracted ISO workspace: the ISO file, the WIM files under sources, the boot files
 * and the injection record, logging each step as a delete-iso:log event. DeleteIsoWith checks the
 * name and takes the media-operation lock without waiting. It refuses while an import, extraction,
 * selection, flash or injection runs, cleans stale DISM mounts, then removes files in a fixed
 * order. The cached summary is forgotten before the checks and again at the end, and the in-memory
 * injection status is cleared only after the record is gone.
 */
#include "image/iso_delete.h"

#include <mutex>

#include <fmt/format.h>

#include "app/app.h"
#include "app/events.h"
#include "app/operation_guards.h"
#include "common/path_rules.h"
#include "image/editions.h"
#include "image/injection_record.h"
#include "image/iso_workspace.h"
#include "platform/file_system.h"

namespace brevault {

namespace {

constexpr const char* kInjectionRunning =
    "MSU injection is in progress, please wait for it to complete before deleting";

// Guard 5: nothing may be writing into the workspace while it goes.
Status CheckNoWorkspaceOperation(App& app) {
  // Import is checked only in this process, unlike the two checks below.
  if (app.image.importIso.Running()) {
    return Fail("ISO import is in progress, please wait for it to complete before deleting");
  }
  // The run marks also see another process's extraction or selection.
  if (app.image.extractIso.RunningAnywhere()) {
    return Fail("ISO extraction is in progress, please wait for it to complete before deleting");
  }
  if (editionSelectionRunning(app)) {
    return Fail(
        "WIM image selection is in progress, please wait for it to complete before deleting");
  }
  return Ok();
}

class DeletionLog {
 public:
  explicit DeletionLog(App& app) : app_(app) {}
  void operator()(std::string_view line) const {
    EmitEvent(&app_, "delete-iso:log", Json{{"line", line}});
  }

 private:
  App& app_;
};

// Cleans stale image mounts first. Where DISM is not installed no image can have been mounted, so
// there is nothing to clean and the deletion goes on.
Status CleanMounts(App& app, const fs::path& isoDir, const DeletionLog& log,
                   const DismRunner& runner) {
  Status cleaned = CleanStaleDismMounts(app, InstallWimPath(isoDir), log, runner);
  // Any other cleanup failure stops the deletion before a file is touched.
  if (cleaned) return Ok();
  if (IsDismNotInstalled(cleaned.error())) {
    log("DISM is not installed, so no image can be mounted; nothing to clean.");
    return Ok();
  }
  return Fail("failed to clean DISM mounts before deleting ISO", cleaned.error());
}

struct FileStep {
  const char* logLine;
  const char* relativePath;
  const char* failure;
  bool resetsSelection = false;  // the exported edition is gone with it
};

// Removes the workspace's files and record in order, stopping at the first error.
Status RemoveWorkspaceFiles(App& app, const fs::path& isoDir, const std::string& isoName,
                            const DeletionLog& log) {
  log(fmt::format("Deleting {}...", isoName));
  if (Status removed = RemoveIfPresent(isoDir / isoName); !removed) {
    return Fail("failed to delete iso", removed.error());
  }
  // Order matters: the selected index is reset only once install.wim, install_full.wim and
  // install.wim.tmp are all gone, since a failure on any of them returns before the step flagged
  // to reset is reached.
  const FileStep steps[] = {
      {"Deleting sources\\install.wim...", "sources/install.wim", "failed to delete install.wim"},
      {"Deleting sources\\install_full.wim...", "sources/install_full.wim",
       "failed to delete install_full.wim"},
      {"Deleting sources\\install.wim.tmp...", "sources/install.wim.tmp",
       "failed to delete install.wim.tmp", true},
      {"Deleting sources\\boot.wim...", "sources/boot.wim", "failed to delete boot.wim"},
  };
  for (const FileStep& step : steps) {
    log(step.logLine);
    if (Status removed = RemoveIfPresent(isoDir / step.relativePath); !removed) {
      return Fail(step.failure, removed.error());
    }
    if (step.resetsSelection) ResetSelectedWimIndex(app);
  }
  if (Status removed = RemoveIfPresent(SourcesDir(isoDir)); !removed) {
    return Fail("failed to delete sources directory", removed.error());
  }
  log("Removing remaining files (boot, efi, bootmgr)...");
  // Unlike the files above, these are removed as whole trees.
  for (const char* name : {"boot", "efi", "bootmgr"}) {
    if (Status removed = platform::RemoveTree(isoDir / name); !removed) {
      return Fail("failed to delete extracted files", removed.error());
    }
  }
  return Ok();
}

void ClearInjectionStatus(App& app) {
  std::lock_guard lock(app.image.msuMu);
  app.image.msuInjectedName.clear();
  app.image.msuInjectedAt.clear();
  app.image.msuProgress = 0;
  app.image.msuCurrentFileName.clear();
}

}  // namespace

Status DeleteIso(App& app, const std::string& fileName) {
  return DeleteIsoWith(app, fileName, RunDismCaptured);
}

Status DeleteIsoWith(App& app, const std::string& fileName, const DismRunner& runner) {
  if (fileName.empty()) return Fail("filename is empty");
  std::string isoName = std::string(BaseName(fileName));
  if (!IsPlainLocalName(isoName)) {
    return Fail(
        fmt::format("invalid iso file name {}: a plain file name inside the iso folder "
                    "is required",
                    Quote(fileName)));
  }
  // Checked before the lock so that an injection gets its own message; checked again when the lock
  // is busy, because either an injection or a flash may hold it.
  if (MsuInjectionRunning(app)) return Fail(kInjectionRunning);
  std::unique_lock mediaLock(app.flashMsuMu, std::try_to_lock);
  if (!mediaLock.owns_lock()) {
    if (MsuInjectionRunning(app)) return Fail(kInjectionRunning);
    return Fail("USB flash is in progress, please wait for it to complete before deleting");
  }
  ForgetIsoInfo(app);
  // Runs while the media lock is held. A selection sets its run mark under the same lock, so it is
  // either seen here or refused for as long as this deletion runs.
  if (Status idle = CheckNoWorkspaceOperation(app); !idle) return idle;
  Result<fs::path> isoDir = IsoDirectory();
  if (!isoDir) return Fail("failed to locate iso directory", isoDir.error());

  // A summary read while the files were still there is forgotten again once they are gone.
  ForgetIsoInfoAtEnd forgetAtEnd(app);
  DeletionLog log(app);
  log("Starting ISO deletion...");
  if (Status cleaned = CleanMounts(app, *isoDir, log, runner); !cleaned) return cleaned;
  if (Status removed = RemoveWorkspaceFiles(app, *isoDir, isoName, log); !removed) {
    return removed;
  }
  // The record goes last, so a failed deletion keeps it, and a selection or another injection
  // stays refused.
  if (Status removed = RemoveMsuInjectionRecord(); !removed) return removed;
  // Clearing the in-memory status only after the record is gone keeps the two views in step.
  ClearInjectionStatus(app);
  log("ISO deletion complete.");
  return Ok();
}

}  // namespace brevault

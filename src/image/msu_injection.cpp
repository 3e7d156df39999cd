/*
 * Injects an MSU update into every image of the workspace's install.wim and reports the status of
 * that work. InjectMsu checks for DISM and administrator rights, takes the media-operation lock,
 * and then marks the run in the shared app.image fields under msuMu. RunMarkedInjection checks the
 * workspace, clears stale DISM mounts, writes a start record, injects the images one by one,
 * optimizes the WIM and writes a completion record. Whatever the outcome, the running mark is
 * cleared and the lock released before the finished event. GetMsuInjectStatus reads the same
 * fields under msuMu after refreshing them from the saved record.
 */
#include "image/msu_injection.h"

#include <charconv>
#include <mutex>

#include <fmt/format.h>

#include "app/app.h"
#include "app/data_layout.h"
#include "app/events.h"
#include "app/operation_guards.h"
#include "app/tool_set.h"
#include "common/path_rules.h"
#include "common/text.h"
#include "image/dism_runner.h"
#include "image/injection_record.h"
#include "image/msu_injection_image.h"
#include "platform/admin.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace brevault {

namespace {

namespace fs = std::filesystem;

// Refuses a second or an already recorded injection, else marks this one running. Called with
// msuMu held.
Status MarkRunning(App& app, const std::string& fileName) {
  // The in-memory running and injected states are checked first, so a refusal needs no disk read;
  // only after them is the saved record consulted.
  if (app.image.msuInProgress) return Fail(ErrMsuAlreadyRunning);
  if (!app.image.msuInjectedName.empty()) {
    return Fail(Error::WithDetail(
        ErrMsuAlreadyInjected,
        fmt::format("{}; delete the ISO in Step 1 and reimport it before injecting another update",
                    app.image.msuInjectedName)));
  }
  Result<std::optional<MsuInjectionRecord>> record = LoadMsuInjectionRecord();
  if (!record) return Fail(record.error());
  if (record->has_value()) {
    const MsuInjectionRecord& found = **record;
    // A record still in the servicing state refuses with a recovery error. Any other record is
    // copied into memory, so the next attempt is refused by the in-memory check without loading
    // the record again.
    if (found.IsServicing()) return Fail(MsuRecoveryRequiredError(found));
    app.image.msuInjectedName = found.fileName;
    app.image.msuInjectedAt = found.injectedAt.Format();
    return Fail(MsuAlreadyInjectedError(found));
  }
  // The earlier outcome is cleared, so status readers see a fresh run that starts at 0 percent.
  app.image.msuInProgress = true;
  app.image.msuInjectedName.clear();
  app.image.msuInjectedAt.clear();
  app.image.msuProgress = 0;
  app.image.msuCurrentFileName = fileName;
  return Ok();
}

// It takes msuMu itself, unlike MarkRunning, because InjectMsu calls it after the injection while
// holding no lock.
void ClearRunningMark(App& app) {
  std::lock_guard lock(app.image.msuMu);
  app.image.msuInProgress = false;
  app.image.msuCurrentFileName.clear();
}

// Runs "wimlib info <wim>" and reads its Image Count line. A failed run and an answer that cannot
// be parsed both fail; a count of zero is returned and left for the caller to refuse.
Result<int64_t> CountImages(const fs::path& wimlib, const fs::path& wimPath) {
  auto run = platform::RunProcess({.command = {wimlib.string(), {"info", wimPath.string()}}});
  if (Status ran = platform::CheckRun(run, ""); !ran) return Fail(ran.error());
  std::optional<int64_t> count = ParseWimImageCount(run->out);
  if (!count) return Fail("could not parse Image Count from wimlib info output");
  return *count;
}

// Linux has no read-only attribute; the owner's write bit is its counterpart. Best effort, as
// DISM itself reports a file it cannot write.
void ClearReadOnly(const fs::path& path) {
  Result<platform::FileInfo> info = platform::Lstat(path);
  // Only a regular file is changed; a link, a folder or a path that cannot be inspected is left as
  // it is.
  if (!info || info->kind != platform::FileKind::kRegular) return;
  std::error_code ignored;
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow,
                  ignored);
}

// What the injection works on, once the checks passed.
struct InjectionTarget {
  fs::path wimPath;
  fs::path wimlib;
  // Always greater than zero once CheckWorkspace has returned it.
  int64_t imageCount = 0;
};

// What must hold before anything is touched: no export running, the package and install.wim
// present, wimlib at hand and the image count known.
Result<InjectionTarget> CheckWorkspace(App& app, const fs::path& packagePath) {
  // A running edition selection refuses the injection before any file is inspected.
  if (app.image.selectWim.Running()) {
    return Fail(
        "WIM image selection is in progress, please wait for it to complete before injecting MSU");
  }
  if (Result<platform::FileInfo> package = platform::Lstat(packagePath); !package) {
    return Fail("selected MSU file not found", package.error());
  }
  Result<fs::path> isoDir = EnsureIsoDir();
  if (!isoDir) return Fail("failed to locate iso directory", isoDir.error());
  fs::path wimPath = *isoDir / "sources" / "install.wim";
  if (Result<platform::FileInfo> wim = platform::Lstat(wimPath); !wim) {
    return Fail("install.wim not found — please import and extract a Windows 11 ISO first",
                wim.error());
  }
  Result<fs::path> wimlib = WimlibPath();
  if (!wimlib) return Fail("failed to locate wimlib-imagex", wimlib.error());
  Result<int64_t> count = CountImages(*wimlib, wimPath);
  if (!count) return Fail("failed to read install.wim image count", count.error());
  // "Image Count: 0" parses without error, so a zero or negative count is refused here; otherwise
  // the per-image loop would run zero times and the run would still be recorded as completed.
  if (*count <= 0) return Fail("could not determine image count in install.wim");
  return InjectionTarget{wimPath, *wimlib, *count};
}

void OptimizeWim(App& app, const fs::path& wimlib, const fs::path& wimPath) {
  LogMsuLine(app, "Optimizing install.wim to reclaim space...");
  StreamedRun run =
      RunStreamingCommand(app, {wimlib.string(), {"optimize", wimPath.string(), "--recompress"}});
  // A failure here is logged with the tool's output and then ignored: every image is already
  // injected, so completion still follows.
  if (!run.outcome) {
    LogMsuLine(app, fmt::format("WIM optimization skipped (non-fatal): {}", run.output));
    return;
  }
  LogMsuLine(app, "WIM optimization complete.");
}

Status Complete(App& app, const std::string& fileName) {
  MsuInjectionRecord record;
  record.state = kMsuStateCompleted;
  record.fileName = fileName;
  record.injectedAt = RecordTime::NowUtc();
  // The record is saved before the in-memory fields change, so a failed save leaves the status
  // without a completed injection even though the images have already been changed, which is why
  // the message says to reimport.
  if (Status saved = saveMsuInjectionRecord(record); !saved) {
    return Fail(
        "MSU injection completed but its completion record could not be saved; delete and "
        "reimport the ISO before trying again",
        saved.error());
  }
  {
    std::lock_guard lock(app.image.msuMu);
    app.image.msuProgress = 100;
    app.image.msuInjectedName = fileName;
    app.image.msuInjectedAt = record.injectedAt.Format();
  }
  EmitEvent(&app, "msu-inject:progress", Json{{"percent", 100}});
  LogMsuLine(app, "MSU injection complete for all images.");
  return Ok();
}

// The injection proper, once it is marked running: checks, cleanup, record, every image,
// optimisation, completion.
Status RunMarkedInjection(App& app, const fs::path& packagePath, const std::string& fileName) {
  Result<InjectionTarget> target = CheckWorkspace(app, packagePath);
  if (!target) return Fail(target.error());
  const fs::path& wimPath = target->wimPath;
  const int count = static_cast<int>(target->imageCount);
  // Cleared before any DISM step touches the file; if this fails, it is left for DISM to report.
  ClearReadOnly(wimPath);
  LogSink log = [&app](std::string_view line) { LogMsuLine(app, line); };
  if (Status cleaned = CleanStaleDismMounts(app, wimPath, log, RunDismCaptured); !cleaned) {
    return Fail("failed to clean stale DISM mounts before MSU injection", cleaned.error());
  }
  // The start record is written after the stale mounts are cleared and before any image changes. A
  // run that stops part-way therefore leaves a record that MarkRunning reads on the next attempt.
  if (Status begun = BeginMsuInjectionRecord(fileName); !begun) {
    return Fail("failed to record MSU injection start", begun.error());
  }
  LogMsuLine(app, fmt::format("Found {} image(s) in install.wim", count));
  // Images are numbered from 1, as WIM indexes are. The first image that fails stops the loop, and
  // its error is returned without wrapping; the start record stays in place.
  for (int index = 1; index <= count; ++index) {
    Status injected = InjectMsuIntoImage(app, index, count, wimPath, packagePath);
    if (!injected) return injected;
  }
  OptimizeWim(app, target->wimlib, wimPath);
  return Complete(app, fileName);
}

}  // namespace

void to_json(Json& json, const MsuInjectionStatus& status) {
  json = Json{{"inProgress", status.inProgress},
              {"injectedFileName", status.injectedFileName},
              {"injectedAt", status.injectedAt},
              {"progress", status.progress},
              {"currentFileName", status.currentFileName},
              {"injectionAvailable", status.injectionAvailable},
              {"injectionUnavailableReason", status.injectionUnavailableReason}};
}

// Every absent key takes a default, and injectionAvailable defaults to true while the other flags
// default to false.
void from_json(const Json& json, MsuInjectionStatus& status) {
  status.inProgress = ReadBool(json, "inProgress").value_or(false);
  status.injectedFileName = ReadString(json, "injectedFileName").value_or("");
  status.injectedAt = ReadString(json, "injectedAt").value_or("");
  status.progress = ReadInt(json, "progress").value_or(0);
  status.currentFileName = ReadString(json, "currentFileName").value_or("");
  status.injectionAvailable = ReadBool(json, "injectionAvailable").value_or(true);
  status.injectionUnavailableReason = ReadString(json, "injectionUnavailableReason").value_or("");
}

std::optional<int64_t> ParseWimImageCount(std::string_view infoOutput) {
  for (const std::string& line : SplitLines(infoOutput)) {
    if (!TrimSpace(line).starts_with("Image Count:")) continue;
    std::vector<std::string_view> words = SplitFields(line);
    if (words.size() < 3) continue;
    int64_t count = 0;
    // For example, the line "Image Count:   3" splits into "Image", "Count:" and "3", and the
    // third word must parse in full. A line ending in "3x" is skipped and the search goes on to
    // the lines after it.
    auto [end, error] = std::from_chars(words[2].data(), words[2].data() + words[2].size(), count);
    if (error == std::errc() && end == words[2].data() + words[2].size()) return count;
  }
  return std::nullopt;
}

Status InjectMsu(App& app, std::string path) {
  if (path.empty()) return Fail("source path is empty");
  // Without DISM no step below can work, and administrator rights would not change that.
  if (Status dism = CheckDismAvailable(); !dism) return Refuse(dism.error());
  if (!platform::isUserAnAdmin()) {
    return Fail("administrator privileges required to inject an MSU");
  }
  // The record refuses a name with a folder part, so both separators count here.
  std::string fileName(BaseName(path));
  // The media-operation lock is taken before msuMu and held for the whole run. It is released only
  // after the running mark has been cleared, and before the finished event.
  Result<MediaOperationLock> mediaLock = tryLockMsuOperation(app);
  if (!mediaLock) return Fail(mediaLock.error());
  {
    std::lock_guard lock(app.image.msuMu);
    if (Status marked = MarkRunning(app, fileName); !marked) return marked;
  }
  EmitEvent(&app, "msu-inject:started", Json{{"filename", fileName}});
  Status result = RunMarkedInjection(app, path, fileName);
  ClearRunningMark(app);
  mediaLock->unlock();
  EmitEvent(&app, "msu-inject:finished", Json{{"filename", fileName}});
  return result;
}

Result<MsuInjectionStatus> GetMsuInjectStatus(App& app) {
  // DISM is probed before msuMu is taken, which keeps that probe outside the lock. If it fails,
  // injection is only marked unavailable and the status call still succeeds.
  Status dism = CheckDismAvailable();
  std::lock_guard lock(app.image.msuMu);
  // The app fields are refreshed from the saved record before they are copied into the status.
  if (Status loaded = LoadMsuInjectionRecordIntoStatus(app); !loaded) return Fail(loaded.error());
  MsuInjectionStatus status;
  status.inProgress = app.image.msuInProgress;
  status.injectedFileName = app.image.msuInjectedName;
  status.injectedAt = app.image.msuInjectedAt;
  status.progress = app.image.msuProgress;
  status.currentFileName = app.image.msuCurrentFileName;
  status.injectionAvailable = dism.has_value();
  if (!dism) status.injectionUnavailableReason = dism.error().message();
  return status;
}

}  // namespace brevault

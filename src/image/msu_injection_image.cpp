/*
 * Services one image of install.wim. InjectMsuIntoImage makes a fresh mount folder, and
 * ServiceImage then runs three DISM steps in order: mount the index, add the package, then unmount
 * with commit. It stops at the first failure, and the `mounted` flag records whether a mount of
 * ours is still active. ReleaseMount runs on every path and either discards that mount or removes
 * the folder, keeping the servicing error ahead of its own. While the package is added,
 * AddPackageProgress turns DISM's rising percentages into an overall figure. That figure is stored
 * in app.image.msuProgress under msuMu and emitted as "msu-inject:progress".
 */
#include "image/msu_injection_image.h"

#include <fmt/format.h>

#include "app/app.h"
#include "app/events.h"
#include "common/text.h"
#include "image/dism_output.h"
#include "image/dism_runner.h"
#include "platform/file_system.h"
#include "platform/leftovers.h"
#include "platform/process.h"

namespace brevault {

namespace {

namespace fs = std::filesystem;

// When the mount fails, the stale-mount cleanup for this WIM runs before returning. If the cleanup
// succeeds, only the mount failure is returned; if it fails, both errors are joined so neither is
// lost.
Status MountImage(App& app, int index, const fs::path& wimPath, const fs::path& mountDir) {
  platform::Command command{std::string(kDismProgram),
                            {"/Mount-Image", "/ImageFile:" + wimPath.string(),
                             fmt::format("/Index:{}", index), "/MountDir:" + mountDir.string()}};
  StreamedRun run = RunStreamingCommand(app, command);
  if (run.outcome) return Ok();
  Error failure = WithDismOutput(
      Error::Wrap(fmt::format("failed to mount install.wim index {}", index), run.outcome.error()),
      run.output);
  // A half-done mount must not stay behind for the next attempt to trip over.
  Status cleaned = CleanStaleDismMounts(
      app, wimPath, [&app](std::string_view line) { LogMsuLine(app, line); }, RunDismCaptured);
  if (cleaned) return Fail(failure);
  return Fail(Error::Join(
      {failure, Error::Wrap("failed to clean DISM mounts after mount failure", cleaned.error())}));
}

// Reports the overall percentage each time this image's own percentage grows.
class AddPackageProgress {
 public:
  // `index_` and `count_` are only passed on to OverallInjectionPercent, which turns this image's
  // percentage into the figure for the whole injection.
  AddPackageProgress(App& app, int index, int count) : app_(app), index_(index), count_(count) {}

  // Each non-blank line, progress or not, is kept in `collected_` so that a later failure can
  // quote DISM's stdout.
  void OnLine(std::string_view rawLine) {
    std::string_view line = TrimSpace(rawLine);
    if (line.empty()) return;
    collected_.append(line);
    collected_ += '\n';
    // Only lines that are not progress lines are logged, so the log is not flooded with
    // percentages.
    if (!IsDismProgressLine(line)) {
      LogMsuLine(app_, line);
      return;
    }
    std::optional<int> percent = ParseDismProgressPercent(line);
    // Only a strictly higher percentage is reported; a repeated 40% is skipped, and a progress
    // line with no readable percentage is ignored.
    if (!percent || *percent <= lastPercent_) return;
    lastPercent_ = *percent;
    int overall = OverallInjectionPercent(index_, count_, *percent);
    {
      // msuProgress is shared state on App, so it is written only while msuMu is held.
      std::lock_guard lock(app_.image.msuMu);
      app_.image.msuProgress = overall;
    }
    EmitEvent(&app_, "msu-inject:progress", Json{{"percent", overall}});
  }

  const std::string& collected() const { return collected_; }

 private:
  App& app_;
  int index_;
  int count_;
  // Starts at -1 so that a first reading of 0% still counts as growth and is reported.
  int lastPercent_ = -1;
  std::string collected_;
};

// DISM's exit status alone decides here: add-package prints harmless lines with "error" in them.
Status AddPackage(App& app, int index, int count, const fs::path& mountDir,
                  const fs::path& packagePath) {
  AddPackageProgress progress(app, index, count);
  platform::RunOptions options;
  options.command = {
      std::string(kDismProgram),
      {"/Image:" + mountDir.string(), "/Add-Package", "/PackagePath:" + packagePath.string()}};
  options.onStdoutLine = [&progress](std::string_view line) { progress.OnLine(line); };
  Result<platform::RunResult> run = platform::RunProcess(options);
  // The process never started, so there is no output to attach to this error.
  if (!run) return Fail("failed to start DISM add-package", run.error());
  // Collected stdout and stderr are combined once, and every later error carries this text.
  std::string output = CombineDismOutput(progress.collected(), run->err);
  // An output read error fails the step even when DISM exited successfully.
  if (run->outputError) {
    return Fail(WithDismOutput(
        Error::Wrap("failed to read DISM add-package output", *run->outputError), output));
  }
  if (Status exited = run->Failure(); !exited) {
    return Fail(WithDismOutput(
        Error::Wrap(fmt::format("DISM add-package failed for index {}", index), exited.error()),
        output));
  }
  return Ok();
}

// A failed commit does not discard here; `mounted` stays true, so ReleaseMount discards the mount
// afterwards.
Status CommitImage(App& app, int index, const fs::path& mountDir) {
  platform::Command command{std::string(kDismProgram),
                            {"/Unmount-Image", "/MountDir:" + mountDir.string(), "/Commit"}};
  StreamedRun run = RunStreamingCommand(app, command);
  if (run.outcome) return Ok();
  return Fail(WithDismOutput(
      Error::Wrap(fmt::format("failed to unmount/commit install.wim index {}", index),
                  run.outcome.error()),
      run.output));
}

// Mount, add, commit. `mounted` tells the caller whether a mount of ours is still active.
Status ServiceImage(App& app, int index, int count, const fs::path& wimPath,
                    const fs::path& packagePath, const fs::path& mountDir, bool& mounted) {
  LogMsuLine(app, fmt::format("Image {}/{}: Mounting install.wim...", index, count));
  if (Status done = MountImage(app, index, wimPath, mountDir); !done) return done;
  // Set only after the mount succeeds; a failed mount leaves nothing of ours mounted, so
  // ReleaseMount just removes the folder.
  mounted = true;
  LogMsuLine(app, fmt::format("Image {}/{}: Mount complete. Injecting MSU...", index, count));
  if (Status done = AddPackage(app, index, count, mountDir, packagePath); !done) return done;
  LogMsuLine(app, fmt::format("Image {}/{}: Committing changes and unmounting...", index, count));
  if (Status done = CommitImage(app, index, mountDir); !done) return done;
  // Cleared only once the commit succeeds, so a failed add or commit makes ReleaseMount discard
  // the mount.
  mounted = false;
  return Ok();
}

// Every way out: discard a mount still active, else remove the mount folder.
Status ReleaseMount(App& app, int index, const fs::path& mountDir, bool mounted, Status answer) {
  // Errors keep this order: the servicing error first, then the discard or removal error.
  std::vector<Error> errors;
  if (!answer) errors.push_back(answer.error());
  Status discarded = mounted ? DiscardDismMount(app, mountDir) : Ok();
  if (!discarded) {
    // The folder stays so that a later stale-mount cleanup can still find the mount.
    errors.push_back(
        Error::Wrap(fmt::format("failed to discard mounted image index {} after an error", index),
                    discarded.error()));
  } else if (Status removed = platform::RemoveTree(mountDir); !removed) {
    errors.push_back(Error::Wrap(
        fmt::format("failed to remove mount directory for image {}", index), removed.error()));
  }
  // A single error is returned unchanged; two are joined, for example a failed add-package
  // followed by a failed discard.
  if (errors.empty()) return Ok();
  if (errors.size() == 1) return Fail(errors.front());
  return Fail(Error::Join(errors));
}

}  // namespace

// The line is copied into the event's JSON as "line".
void LogMsuLine(App& app, std::string_view line) {
  EmitEvent(&app, "msu-inject:log", Json{{"line", std::string(line)}});
}

Status InjectMsuIntoImage(App& app, int index, int count, const fs::path& wimPath,
                          const fs::path& packagePath) {
  // The prefix lets stale-mount cleanup later find folders left by an injection that was killed.
  Result<fs::path> mountDir = platform::MakeOwnedTempDir(kDismMountDirPrefix);
  if (!mountDir) {
    return Fail(fmt::format("failed to create mount directory for image {}", index),
                mountDir.error());
  }
  bool mounted = false;
  // `answer` goes through ReleaseMount so that cleanup always runs and its errors are added to the
  // servicing error rather than replacing it.
  Status answer = ServiceImage(app, index, count, wimPath, packagePath, *mountDir, mounted);
  return ReleaseMount(app, index, *mountDir, mounted, std::move(answer));
}

}  // namespace brevault

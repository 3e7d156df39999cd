// Choosing one edition: the guards, the install_full.wim rotation and the export.
#include <mutex>

#include <fmt/format.h>

#include "app/app.h"
#include "app/events.h"
#include "app/operation_guards.h"
#include "app/tool_set.h"
#include "image/editions.h"
#include "image/injection_record.h"
#include "image/iso_workspace.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace brevault {

namespace {

constexpr const char* kInjectionRunning =
    "MSU injection is in progress, please wait for it to complete before selecting a WIM image";

// An update injection running, or one that has touched install.wim, forbids a new
// selection for good.
Status CheckNoInjection(App& app) {
  std::lock_guard lock(app.image.msuMu);
  if (app.image.msuInProgress) return Fail(kInjectionRunning);
  Result<std::optional<MsuInjectionRecord>> record = LoadMsuInjectionRecord();
  if (!record) {
    return Fail("failed to read MSU injection status before selecting a WIM image", record.error());
  }
  if (record->has_value() || !app.image.msuInjectedName.empty()) {
    return Fail(
        "an MSU has already been injected; delete the ISO in Step 1 and reimport it before "
        "selecting another WIM image");
  }
  return Ok();
}

// Why no selection starts while a flash or an injection holds the media-operation lock. The
// selection holds that lock only while it sets its mark: the export runs outside it.
Status MediaOperationRefusal(App& app) {
  if (MsuInjectionRunning(app)) return Fail(kInjectionRunning);
  return Fail(
      "USB flash is in progress, please wait for it to complete before selecting a WIM image");
}

constexpr const char* kSelectionRunning = "WIM image selection is already in progress";

// The first selection keeps the extracted image as install_full.wim; later ones drop the
// previous single-edition install.wim. Only a full image known to be there lets install.wim go:
// any other doubt about it stops the selection, since install.wim may be the only copy.
Status RotateInstallWim(const fs::path& isoDir) {
  fs::path installWim = InstallWimPath(isoDir);
  fs::path fullWim = InstallFullWimPath(isoDir);
  Result<platform::FileInfo> full = platform::Lstat(fullWim);
  if (!full && !IsNotExist(full.error())) {
    return Fail("failed to inspect install_full.wim", full.error());
  }
  if (!full) {
    if (!platform::Lstat(installWim)) {
      return Fail("install.wim not found — please import and extract a Windows 11 ISO first");
    }
    ClearReadOnly(installWim);
    if (Status moved = platform::Rename(installWim, fullWim); !moved) {
      return Fail("failed to create backup of install.wim", moved.error());
    }
    return Ok();
  }
  ClearReadOnly(installWim);
  if (Status removed = RemoveIfPresent(installWim); !removed) {
    return Fail("failed to remove previous install.wim", removed.error());
  }
  return Ok();
}

// Exports into install.wim.tmp, then rename it into place. A failure leaves no
// .tmp file behind.
Status ExportEdition(Operation::Run& selection, const fs::path& isoDir, int64_t index) {
  Result<fs::path> wimlib = WimlibPath();
  if (!wimlib) return Fail("failed to locate wimlib-imagex", wimlib.error());
  fs::path temp = InstallWimTempPath(isoDir);
  // wimlib appends to an existing WIM: a .tmp left by a crash must not receive this edition.
  (void)RemoveIfPresent(temp);
  platform::RunOptions options;
  options.command = {wimlib->string(),
                     {"export", InstallFullWimPath(isoDir).string(), std::to_string(index),
                      temp.string(), "--compress=maximum"}};
  // wimlib redraws its progress line with a carriage return.
  options.onStdoutLine = [&selection](std::string_view line) {
    if (std::optional<int> percent = ParseWimlibPercent(line)) selection.Advance(*percent);
  };
  options.lines = {.splitAtCr = true, .maxBytes = platform::kMaxLineBytes};
  auto run = platform::RunProcess(options);
  if (Status exported = platform::CheckRun(
          run, fmt::format("failed to export image {} from WIM", index), {.evenIfEmpty = true});
      !exported) {
    (void)RemoveIfPresent(temp);
    return exported;
  }
  if (Status moved = platform::Rename(temp, InstallWimPath(isoDir)); !moved) {
    (void)RemoveIfPresent(temp);
    return Fail("failed to finalize exported WIM", moved.error());
  }
  (void)platform::SyncDirectory(SourcesDir(isoDir));
  return Ok();
}

}  // namespace

Status SelectWimImage(App& app, int64_t index) {
  if (index <= 0) return Fail(fmt::format("invalid image index: {}", index));
  if (app.image.selectWim.Running()) return Fail(kSelectionRunning);
  if (Status allowed = CheckNoInjection(app); !allowed) return allowed;
  std::optional<Operation::Run> run;
  {
    // The mark is set while the media-operation lock is held, so a deletion or an injection that
    // takes the lock next sees the selection running.
    std::unique_lock media(app.flashMsuMu, std::try_to_lock);
    if (!media.owns_lock()) return MediaOperationRefusal(app);
    run = app.image.selectWim.TryStart(&app, Json{{"index", index}});
    if (!run) return Fail(kSelectionRunning);
  }
  {
    std::lock_guard lock(app.image.selectedWimIndexMu);
    app.image.selectedWimIndex = index;
  }
  Result<fs::path> isoDir = IsoDirectory();
  if (!isoDir) return Fail("failed to locate iso directory", isoDir.error());
  {
    // A failed export leaves no install.wim behind: the cached summary must not outlive it.
    ForgetIsoInfoAtEnd forgetAtEnd(app);
    if (Status rotated = RotateInstallWim(*isoDir); !rotated) return rotated;
    if (Status exported = ExportEdition(*run, *isoDir, index); !exported) return exported;
  }
  EmitEvent(&app, "wim-image:selected", Json{{"index", index}});
  return Ok();
}

int64_t GetSelectedWimIndex(App& app) {
  std::lock_guard lock(app.image.selectedWimIndexMu);
  return app.image.selectedWimIndex;
}

std::optional<int> ParseWimlibPercent(std::string_view line) {
  size_t sign = line.find("%)");
  if (sign == std::string_view::npos) return std::nullopt;
  size_t start = sign;
  while (start > 0 && sign - start < 3 && line[start - 1] >= '0' && line[start - 1] <= '9') {
    --start;
  }
  if (start == sign || start == 0 || line[start - 1] != '(') return std::nullopt;
  int percent = 0;
  for (size_t i = start; i < sign; ++i) percent = percent * 10 + (line[i] - '0');
  return percent;
}

bool editionSelectionRunning(App& app) { return app.image.selectWim.RunningAnywhere(); }

}  // namespace brevault

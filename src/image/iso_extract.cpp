#include "image/iso_extract.h"

#include <mutex>

#include <fmt/format.h>

#include "app/app.h"
#include "app/events.h"
#include "app/tool_set.h"
#include "common/path_rules.h"
#include "common/text.h"
#include "image/boot_image.h"
#include "image/editions.h"
#include "image/iso_workspace.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace brevault {

const Error ErrIsoExtractionCancelled = Error::Sentinel("ISO extraction was cancelled");

void to_json(Json& json, const ExtractIsoStatus& status) {
  json = Json{{"inProgress", status.inProgress}, {"percent", status.percent}};
}

namespace {

Status RecreateDir(const fs::path& dir) {
  if (Status removed = platform::RemoveTree(dir); !removed) return removed;
  return platform::MakeDirs(dir);
}

// Nothing unpacked has reached the workspace yet: the unpacked tree goes and the ISO stays
// imported, as before the extraction.
Status DropCancelledExtraction(const fs::path& tempDir) {
  if (Status removed = platform::RemoveTree(tempDir); !removed) {
    return Fail(
        Error::Join({ErrIsoExtractionCancelled,
                     Error::Wrap("failed to remove extraction temp directory", removed.error())}));
  }
  return Fail(ErrIsoExtractionCancelled);
}

}  // namespace

Status RunSevenZipExtraction(const fs::path& sevenZip, const fs::path& tempDir,
                             const fs::path& isoPath, const std::function<void(int)>& onPercent,
                             std::stop_token stop) {
  int lastPercent = -1;
  platform::RunOptions options;
  options.command = {sevenZip.string(), {"x", "-o" + tempDir.string(), "-bsp1", isoPath.string()}};
  options.stop = std::move(stop);
  options.onStdoutLine = [&](std::string_view token) {
    std::optional<int> percent = ParseSevenZipPercent(token);
    if (!percent || *percent <= lastPercent) return;
    lastPercent = *percent;
    onPercent(*percent);
  };
  // 7-Zip redraws its progress line with backspaces when its output is a pipe, with CR on some
  // terminals: both end a token, as LF does.
  options.lines = {
      .splitAtCr = true, .splitAtBackspace = true, .maxBytes = platform::kMaxLineBytes};
  Result<platform::RunResult> result = platform::RunProcess(options);
  if (!result) return Fail("failed to start 7-Zip extraction", result.error());
  if (result->outputError) return Fail("failed to read 7-Zip output", *result->outputError);
  return platform::CheckRun(result, "7-Zip extraction failed");
}

Status KeepExtractedFiles(const fs::path& tempDir, const fs::path& isoDir) {
  static const char* const kKept[] = {"sources/install.wim", "sources/boot.wim", "boot", "efi",
                                      "bootmgr"};
  for (const char* name : kKept) {
    fs::path source = tempDir / name;
    fs::path target = isoDir / name;
    Result<platform::FileInfo> info = platform::Lstat(source);
    if (!info) {
      if (IsNotExist(info.error())) continue;
      return Fail(fmt::format("failed to preserve {}", name), info.error());
    }
    if (Status made = platform::MakeDirs(target.parent_path()); !made) {
      return Fail(fmt::format("failed to create directory for {}", name), made.error());
    }
    // A folder cannot be renamed over a non-empty one: what an earlier, failed extraction
    // already moved into place makes way for this one's copy.
    if (Status cleared = platform::RemoveTree(target); !cleared) {
      return Fail(fmt::format("failed to preserve {}", name), cleared.error());
    }
    if (Status moved = platform::Rename(source, target); !moved) {
      return Fail(fmt::format("failed to preserve {}", name), moved.error());
    }
  }
  return Ok();
}

Status ClearPreviousExtraction(App& app, const fs::path& isoDir) {
  const fs::path previous[] = {InstallWimPath(isoDir),
                               InstallFullWimPath(isoDir),
                               InstallWimTempPath(isoDir),
                               BootWimPath(isoDir),
                               isoDir / "boot",
                               isoDir / "efi",
                               isoDir / "bootmgr"};
  for (const fs::path& path : previous) {
    if (Status removed = platform::RemoveTree(path); !removed) {
      return Fail("failed to clear the previous extraction", removed.error());
    }
  }
  ResetSelectedWimIndex(app);
  return Ok();
}

Status ExtractIso(App& app, const std::string& fileName) {
  if (fileName.empty()) return Fail("filename is empty");
  // The name comes from the front end and the file is deleted at the end: only a plain name of
  // an entry inside the iso folder is accepted.
  if (!IsPlainLocalName(fileName)) {
    return Fail(
        fmt::format("invalid iso file name {}: a plain file name inside the iso folder "
                    "is required",
                    Quote(fileName)));
  }
  // A second extraction, here or in another process, would share "_extract_temp" with the
  // running one, so it does not start at all.
  std::optional<Operation::Run> run =
      app.image.extractIso.TryStart(&app, Json{{"filename", fileName}});
  if (!run) return Fail("iso extraction is already in progress");
  CancellableRun::Scope cancelScope(app.image.extractCancel);
  ForgetIsoInfo(app);

  Result<fs::path> sevenZip = SevenZipPath();
  if (!sevenZip) return Fail("failed to locate 7-Zip", sevenZip.error());
  Result<fs::path> isoDir = IsoDirectory();
  if (!isoDir) return Fail("failed to locate iso directory", isoDir.error());
  fs::path isoPath = *isoDir / fileName;
  if (Result<platform::FileInfo> info = platform::Lstat(isoPath); !info) {
    return Fail("iso file not found", info.error());
  }
  fs::path tempDir = ExtractTempDir(*isoDir);
  if (Status made = RecreateDir(tempDir); !made) {
    return Fail("failed to create extraction directory", made.error());
  }

  Status extracted = RunSevenZipExtraction(
      *sevenZip, tempDir, isoPath, [&run](int percent) { run->Advance(percent); },
      app.image.extractCancel.Token());
  // From here on the workspace changes: a cancel must come before.
  if (app.image.extractCancel.StopBeforeCommit()) return DropCancelledExtraction(tempDir);
  if (!extracted) return extracted;
  if (Status cleared = ClearPreviousExtraction(app, *isoDir); !cleared) return cleared;
  if (Status kept = KeepExtractedFiles(tempDir, *isoDir); !kept) return kept;
  if (Status prepared = PrepareBootImage(); !prepared) {
    return Fail("failed to inject startnet.cmd into boot.wim", prepared.error());
  }
  if (Status removed = platform::RemoveTree(tempDir); !removed) {
    return Fail("failed to remove extraction temp directory", removed.error());
  }
  if (Status removed = RemoveIfPresent(isoPath); !removed) {
    return Fail("failed to remove iso after extraction", removed.error());
  }
  return Ok();
}

ExtractIsoStatus GetExtractIsoStatus(App& app) {
  Operation::Snapshot extraction = app.image.extractIso.Current();
  return {extraction.running, extraction.percent};
}

bool CancelExtractIso(App& app) { return app.image.extractCancel.Cancel(); }

}  // namespace brevault

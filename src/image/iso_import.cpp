#include "image/iso_import.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "app/app.h"
#include "app/events.h"
#include "common/path_rules.h"
#include "image/iso_workspace.h"
#include "platform/file_copy.h"
#include "platform/file_system.h"

namespace brevault {

void to_json(Json& json, const IsoImportStatus& status) {
  json = Json{{"inProgress", status.inProgress},
              {"fileName", status.fileName},
              {"percent", status.percent}};
}

namespace {

Status CheckImportAllowed(App& app) {
  std::lock_guard lock(app.image.msuMu);
  if (app.image.msuInProgress) {
    return Fail(
        "MSU injection is in progress, please wait for it to complete before importing another "
        "ISO");
  }
  if (!app.image.msuInjectedName.empty()) {
    return Fail(
        "an MSU has already been injected; delete the current ISO in Step 1 before importing "
        "another ISO");
  }
  return Ok();
}

// The workspace must not be prepared yet; an earlier imported ISO makes way for the new one.
Result<fs::path> ClearPreviousImport() {
  Result<IsoDirListing> listing = ListIsoDirectory();
  if (!listing) return Fail(listing.error());
  Result<bool> prepared = IsWorkspacePrepared(listing->dir);
  if (!prepared) return Fail(prepared.error());
  if (*prepared) return Fail("delete the current ISO in Step 1 before importing another ISO");
  for (const IsoDirEntry& entry : listing->entries) {
    if (entry.isDirectory || !IsIsoFileName(entry.name)) continue;
    if (Status removed = RemoveIfPresent(listing->dir / entry.name); !removed) {
      return Fail(fmt::format("failed to remove existing iso {}", entry.name), removed.error());
    }
  }
  return listing->dir;
}

// Clears the in-progress flag and reports the end, whatever the outcome.
class ImportRun {
 public:
  ImportRun(App& app, std::string fileName) : app_(app), fileName_(std::move(fileName)) {
    std::lock_guard lock(app_.image.importMu);
    app_.image.importInProgress = true;
    app_.image.importFileName = fileName_;
    app_.image.importProgress = 0;
  }
  ~ImportRun() {
    {
      std::lock_guard lock(app_.image.importMu);
      app_.image.importInProgress = false;
    }
    EmitEvent(&app_, "import-iso:finished", Json{{"filename", fileName_}});
  }
  ImportRun(const ImportRun&) = delete;
  ImportRun& operator=(const ImportRun&) = delete;

  void OnChunk(uint64_t bytesCopied, uint64_t totalBytes) {
    if (totalBytes == 0) return;
    auto percent = static_cast<int64_t>(bytesCopied * 100 / totalBytes);
    if (percent <= lastPercent_) return;
    lastPercent_ = percent;
    {
      std::lock_guard lock(app_.image.importMu);
      app_.image.importProgress = percent;
    }
    EmitEvent(&app_, "import-iso:progress",
              Json{{"filename", fileName_},
                   {"percent", percent},
                   {"bytesCopied", bytesCopied},
                   {"totalBytes", totalBytes}});
  }

 private:
  App& app_;
  std::string fileName_;
  int64_t lastPercent_ = -1;
};

}  // namespace

size_t ImportPieceBytes(uint64_t totalBytes) {
  return static_cast<size_t>(
      std::clamp<uint64_t>(totalBytes / 128, kMinImportPieceBytes, kMaxImportPieceBytes));
}

Status CopyFileInChunks(const fs::path& source, const fs::path& target,
                        const CopyProgress& onChunk) {
  auto copier = platform::FileCopier::OpenSource(source);
  if (!copier) return Fail("failed to open source iso", copier.error());
  Result<uint64_t> totalBytes = (*copier)->SourceSize();
  if (!totalBytes) return Fail("failed to stat source iso", totalBytes.error());
  if (Status created = (*copier)->CreateTarget(target); !created) {
    return Fail("failed to create destination iso", created.error());
  }
  const size_t piece = ImportPieceBytes(*totalBytes);
  uint64_t bytesCopied = 0;
  while (true) {
    std::expected<size_t, platform::CopyFailure> copied = (*copier)->CopySome(piece);
    if (!copied) {
      copier->reset();  // closed before the partial destination goes
      (void)RemoveIfPresent(target);
      bool reading = copied.error().end == platform::CopyEnd::kSource;
      return Fail(reading ? "failed to read source iso" : "failed to write iso",
                  copied.error().error);
    }
    if (*copied == 0) break;  // end of file
    bytesCopied += *copied;
    onChunk(bytesCopied, *totalBytes);
  }
  if (Status closed = (*copier)->CloseTarget(); !closed) {
    return Fail("failed to finalize iso write", closed.error());
  }
  return Ok();
}

Result<std::string> ImportIso(App& app, const std::string& sourcePath) {
  if (sourcePath.empty()) return Fail("source path is empty");
  // The name becomes a file of the workspace and is later handed back to ExtractIso and
  // DeleteIso, which accept only plain names: refuse any other before touching the workspace.
  std::string fileName = std::string(BaseName(sourcePath));
  if (!IsPlainLocalName(fileName)) {
    return Fail(
        fmt::format("invalid iso file name {}: a plain file name is required", Quote(fileName)));
  }
  if (Status allowed = CheckImportAllowed(app); !allowed) return Fail(allowed.error());
  Result<fs::path> isoDir = ClearPreviousImport();
  if (!isoDir) return Fail(isoDir.error());

  ImportRun run(app, fileName);
  Status copied =
      CopyFileInChunks(sourcePath, *isoDir / fileName,
                       [&run](uint64_t done, uint64_t total) { run.OnChunk(done, total); });
  if (!copied) return Fail(copied.error());
  return fileName;
}

IsoImportStatus GetIsoImportStatus(App& app) {
  std::lock_guard lock(app.image.importMu);
  return {app.image.importInProgress, app.image.importFileName, app.image.importProgress};
}

}  // namespace brevault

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
#include "platform/leftovers.h"

namespace brevault {

const Error ErrIsoImportCancelled = Error::Sentinel("ISO import was cancelled");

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

// The workspace must not be prepared: a new ISO always starts from an empty or imported-only one.
Result<IsoDirListing> ListUnpreparedWorkspace() {
  Result<IsoDirListing> listing = ListIsoDirectory();
  if (!listing) return Fail(listing.error());
  Result<bool> prepared = IsWorkspacePrepared(listing->dir);
  if (!prepared) return Fail(prepared.error());
  if (*prepared) return Fail("delete the current ISO in Step 1 before importing another ISO");
  return listing;
}

// An import killed mid-copy leaves its temporary file ("<name>.tmp-<process id>-<digits>"); once
// that process has ended, nobody will finish it.
void RemoveAbandonedCopies(const IsoDirListing& listing) {
  for (const IsoDirEntry& entry : listing.entries) {
    size_t marker = entry.name.rfind(".tmp-");
    if (entry.isDirectory || marker == std::string::npos) continue;
    std::string_view rest = std::string_view(entry.name).substr(marker + 5);
    std::optional<long> writer = platform::ParseProcessId(rest.substr(0, rest.find('-')));
    if (!writer || !platform::ProcessEnded(*writer)) continue;
    (void)RemoveIfPresent(listing.dir / entry.name);
  }
}

// The copy is complete: every earlier ISO makes way and the copy takes its name. Until here the
// workspace is as it was before the import.
Status PutCopyInPlace(const fs::path& copy, const std::string& fileName) {
  Result<IsoDirListing> listing = ListUnpreparedWorkspace();
  if (!listing) return Fail(listing.error());
  for (const IsoDirEntry& entry : listing->entries) {
    if (entry.isDirectory || !IsIsoFileName(entry.name) || entry.name == fileName) continue;
    if (Status removed = RemoveIfPresent(listing->dir / entry.name); !removed) {
      return Fail(fmt::format("failed to remove existing iso {}", entry.name), removed.error());
    }
  }
  if (Status moved = platform::Rename(copy, listing->dir / fileName); !moved) {
    return Fail("failed to finalize iso write", moved.error());
  }
  return Ok();
}

// Reports the copy's percent with its bytes.
void ReportChunk(Operation::Run& run, uint64_t bytesCopied, uint64_t totalBytes) {
  if (totalBytes == 0) return;
  run.Advance(static_cast<int64_t>(bytesCopied * 100 / totalBytes),
              Json{{"bytesCopied", bytesCopied}, {"totalBytes", totalBytes}});
}

}  // namespace

size_t ImportPieceBytes(uint64_t totalBytes) {
  return static_cast<size_t>(
      std::clamp<uint64_t>(totalBytes / 128, kMinImportPieceBytes, kMaxImportPieceBytes));
}

Status CopyFileInChunks(const fs::path& source, const fs::path& target, const CopyProgress& onChunk,
                        std::stop_token stop) {
  auto copier = platform::FileCopier::OpenSource(source);
  if (!copier) return Fail("failed to open source iso", copier.error());
  Result<uint64_t> totalBytes = (*copier)->SourceSize();
  if (!totalBytes) return Fail("failed to stat source iso", totalBytes.error());
  if (Status created = (*copier)->CreateTarget(target); !created) {
    return Fail("failed to create destination iso", created.error());
  }
  // Closed before the partial target goes.
  auto dropTarget = [&](Error error) -> Status {
    copier->reset();
    (void)RemoveIfPresent(target);
    return Fail(std::move(error));
  };
  const size_t piece = ImportPieceBytes(*totalBytes);
  uint64_t bytesCopied = 0;
  while (true) {
    if (stop.stop_requested()) return dropTarget(ErrIsoImportCancelled);
    std::expected<size_t, platform::CopyFailure> copied = (*copier)->CopySome(piece);
    if (!copied) {
      bool reading = copied.error().end == platform::CopyEnd::kSource;
      return dropTarget(Error::Wrap(reading ? "failed to read source iso" : "failed to write iso",
                                    copied.error().error));
    }
    if (*copied == 0) break;  // end of file
    bytesCopied += *copied;
    onChunk(bytesCopied, *totalBytes);
  }
  if (Status closed = (*copier)->CloseTarget(); !closed) {
    return dropTarget(Error::Wrap("failed to finalize iso write", closed.error()));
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
  Result<IsoDirListing> listing = ListUnpreparedWorkspace();
  if (!listing) return Fail(listing.error());

  std::optional<Operation::Run> run =
      app.image.importIso.TryStart(&app, Json{{"filename", fileName}});
  if (!run) return Fail("ISO import is already in progress");
  CancellableRun::Scope cancelScope(app.image.importCancel);
  RemoveAbandonedCopies(*listing);
  // Under a name of its own until complete: the earlier import stays whole meanwhile.
  fs::path copy = platform::AtomicTempPath(listing->dir / fileName);
  Status copied = CopyFileInChunks(
      sourcePath, copy, [&run](uint64_t done, uint64_t total) { ReportChunk(*run, done, total); },
      app.image.importCancel.Token());
  if (!copied) return Fail(copied.error());
  platform::ScopedTreeRemoval dropCopy(copy);
  if (app.image.importCancel.StopBeforeCommit()) return Fail(ErrIsoImportCancelled);
  if (Status placed = PutCopyInPlace(copy, fileName); !placed) return Fail(placed.error());
  dropCopy.Keep();
  return fileName;
}

IsoImportStatus GetIsoImportStatus(App& app) {
  Operation::Snapshot import = app.image.importIso.Current();
  return {import.running, import.subject.value("filename", ""), import.percent};
}

bool CancelImportIso(App& app) { return app.image.importCancel.Cancel(); }

}  // namespace brevault

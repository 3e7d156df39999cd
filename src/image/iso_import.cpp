#include "image/iso_import.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/events.h"
#include "common/path_rules.h"
#include "image/iso_workspace.h"
#include "platform/file_system.h"

namespace brevault {

void to_json(Json& json, const IsoImportStatus& status) {
  json = Json{{"inProgress", status.inProgress},
              {"fileName", status.fileName},
              {"percent", status.percent}};
}

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

Result<FilePtr> OpenFile(const fs::path& path, const char* mode) {
  errno = 0;
  FilePtr file(std::fopen(path.c_str(), mode));
  if (!file) return Fail(SystemError("open", path.string(), errno != 0 ? errno : EIO));
  // Chunks go straight to the system; no second buffer between us and the disk.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return file;
}

// A failed copy leaves no partial destination behind.
Error DiscardDestination(FilePtr& target, const fs::path& path, const Error& failure) {
  target.reset();
  (void)RemoveIfPresent(path);
  return failure;
}

Status CheckImportAllowed(App& app) {
  std::lock_guard lock(app.msuMu);
  if (app.msuInProgress) {
    return Fail(
        "MSU injection is in progress, please wait for it to complete before importing another "
        "ISO");
  }
  if (!app.msuInjectedName.empty()) {
    return Fail(
        "an MSU has already been injected; delete the current ISO in Step 1 before importing "
        "another ISO");
  }
  return Ok();
}

// Steps 3 to 5: the workspace must not be prepared; an earlier imported ISO makes way.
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
    std::lock_guard lock(app_.importMu);
    app_.importInProgress = true;
    app_.importFileName = fileName_;
    app_.importProgress = 0;
  }
  ~ImportRun() {
    {
      std::lock_guard lock(app_.importMu);
      app_.importInProgress = false;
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
      std::lock_guard lock(app_.importMu);
      app_.importProgress = percent;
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

Status CopyFileInChunks(const fs::path& source, const fs::path& target,
                        const CopyProgress& onChunk) {
  Result<FilePtr> in = OpenFile(source, "rb");
  if (!in) return Fail("failed to open source iso", in.error());
  std::error_code sizeError;
  uint64_t totalBytes = fs::file_size(source, sizeError);
  if (sizeError) {
    return Fail("failed to stat source iso",
                SystemError("stat", source.string(), sizeError.value()));
  }
  Result<FilePtr> out = OpenFile(target, "wb");
  if (!out) return Fail("failed to create destination iso", out.error());

  std::vector<char> buffer(kImportChunkBytes);
  uint64_t bytesCopied = 0;
  while (true) {
    errno = 0;
    size_t got = std::fread(buffer.data(), 1, buffer.size(), in->get());
    if (got > 0) {
      if (std::fwrite(buffer.data(), 1, got, out->get()) != got) {
        Error failure = SystemError("write", target.string(), errno != 0 ? errno : EIO);
        return Fail("failed to write iso", DiscardDestination(*out, target, failure));
      }
      bytesCopied += got;
      onChunk(bytesCopied, totalBytes);
    }
    if (got == buffer.size()) continue;
    if (std::ferror(in->get())) {
      Error failure = SystemError("read", source.string(), errno != 0 ? errno : EIO);
      return Fail("failed to read source iso", DiscardDestination(*out, target, failure));
    }
    break;  // end of file
  }
  errno = 0;
  if (std::fclose(out->release()) != 0) {
    return Fail("failed to finalize iso write",
                SystemError("close", target.string(), errno != 0 ? errno : EIO));
  }
  return Ok();
}

Result<std::string> ImportIso(App& app, const std::string& sourcePath) {
  if (sourcePath.empty()) return Fail("source path is empty");
  // The name becomes a file of the workspace and is later handed back to ExtractIso and
  // DeleteIso, which accept only plain names: refuse any other before touching the workspace.
  std::string fileName = LastPathElement(sourcePath);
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
  std::lock_guard lock(app.importMu);
  return {app.importInProgress, app.importFileName, app.importProgress};
}

}  // namespace brevault

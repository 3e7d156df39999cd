#include "software/catalogue_index_source.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "common/log.h"
#include "platform/data_home.h"
#include "platform/file_system.h"
#include "platform/http_client.h"
#include "software/zip_entry.h"

namespace brevault {

namespace {

using SystemClock = std::chrono::system_clock;

constexpr std::string_view kPackageName = "source2.msix";
constexpr std::string_view kIndexEntry = "Public/index.db";
constexpr std::string_view kIndexFile = "index.db";
constexpr std::chrono::minutes kDownloadLimit{10};

// What is known about refreshing one cache folder.
struct FolderRefresh {
  bool running = false;
  // Set when a refresh failed while an older index was there: that one serves until
  // `refreshAfter` has passed, rather than every search starting a download on a dead network.
  std::optional<SystemClock::time_point> failedAt;
  // The failure of the last refresh, for the callers that waited for it.
  std::optional<Error> lastFailure;
};

struct RefreshRegistry {
  std::mutex mu;  // guards `folders`; never held during a download
  std::condition_variable finished;
  std::map<fs::path, FolderRefresh> folders;
};

// Never destroyed: a background refresh may still run while the process exits.
RefreshRegistry& Registry() {
  static auto* registry = new RefreshRegistry;
  return *registry;
}

fs::path CacheFolder(const CatalogueIndexSettings& settings) {
  if (!settings.cacheFolder.empty()) return settings.cacheFolder;
  return fs::path(platform::CacheHome()) / "Brevault" / "catalogue";
}

bool HasIndex(const fs::path& index) {
  Result<platform::FileInfo> info = platform::Lstat(index);
  return info && info->kind == platform::FileKind::kRegular;
}

bool IsFresh(const fs::path& file, std::chrono::hours refreshAfter) {
  Result<platform::FileInfo> info = platform::Lstat(file);
  return info && info->kind == platform::FileKind::kRegular &&
         SystemClock::now() - info->modified < refreshAfter;
}

bool NeedsRefresh(const fs::path& index, const FolderRefresh& state,
                  const CatalogueIndexSettings& settings) {
  if (state.running || IsFresh(index, settings.refreshAfter)) return false;
  return !state.failedAt || SystemClock::now() - *state.failedAt >= settings.refreshAfter;
}

// Downloads the package, takes the index out of it and checks its schema before it replaces the
// cached one, so a bad download never hides a good index.
Status RefreshIndex(const CatalogueIndexSettings& settings, const fs::path& folder) {
  if (Status made = platform::MakeDirs(folder); !made) {
    return Fail("failed to create the catalogue cache folder", made.error());
  }
  fs::path package = folder / kPackageName;
  fs::path index = folder / kIndexFile;
  // A download cut off by the end of its process leaves its temporary files behind.
  platform::RemoveEndedWritersTempFiles(package);
  platform::RemoveEndedWritersTempFiles(index);
  fs::path packageTemp = platform::AtomicTempPath(package);
  platform::HttpOptions http;
  http.allowPlainHttp = settings.allowPlainHttp;
  http.deadline = std::chrono::steady_clock::now() + kDownloadLimit;
  http.maxBytes = settings.maxPackageBytes;
  std::string url = settings.indexBaseUrl + "/" + std::string(kPackageName);
  if (Status downloaded = platform::HttpDownloadFile(url, packageTemp, http); !downloaded) {
    return Fail("failed to download the catalogue index", downloaded.error());
  }
  platform::ScopedTreeRemoval removePackageTemp(packageTemp);
  fs::path indexTemp = platform::AtomicTempPath(index);
  platform::ScopedTreeRemoval removeIndexTemp(indexTemp);
  if (Status unpacked =
          ExtractZipEntry(packageTemp, kIndexEntry, indexTemp, settings.maxIndexBytes);
      !unpacked) {
    return Fail("failed to unpack the catalogue index", unpacked.error());
  }
  if (Result<CatalogueIndex> checked = CatalogueIndex::Open(indexTemp); !checked) {
    return Fail(checked.error());
  }
  if (Status synced = platform::SyncFile(indexTemp); !synced) {
    return Fail("failed to store the catalogue index", synced.error());
  }
  if (Status renamed = platform::Rename(indexTemp, index); !renamed) {
    return Fail("failed to store the catalogue index", renamed.error());
  }
  removeIndexTemp.Keep();
  if (Status renamed = platform::Rename(packageTemp, package); renamed) removePackageTemp.Keep();
  return Ok();
}

// Runs one refresh that the caller marked as running, and records how it went.
Status RunRefresh(const CatalogueIndexSettings& settings, const fs::path& folder,
                  bool olderIndexServes) {
  Status refreshed = RefreshIndex(settings, folder);
  RefreshRegistry& registry = Registry();
  std::lock_guard lock(registry.mu);
  FolderRefresh& state = registry.folders[folder];
  state.running = false;
  state.failedAt.reset();
  state.lastFailure.reset();
  if (!refreshed) {
    state.lastFailure = refreshed.error();
    if (olderIndexServes) {
      state.failedAt = SystemClock::now();
      LogLine("using the older catalogue index: " + refreshed.error().message());
    }
  }
  registry.finished.notify_all();
  return refreshed;
}

void StartBackgroundRefresh(const CatalogueIndexSettings& settings, const fs::path& folder) {
  std::function<void()> task = [settings, folder] {
    (void)RunRefresh(settings, folder, /*olderIndexServes=*/true);
  };
  if (settings.runInBackground) {
    settings.runInBackground(std::move(task));
  } else {
    std::thread(std::move(task)).detach();
  }
}

}  // namespace

Result<CatalogueIndex> OpenCatalogueIndex(const CatalogueIndexSettings& settings) {
  fs::path folder = CacheFolder(settings);
  fs::path index = folder / kIndexFile;
  RefreshRegistry& registry = Registry();
  std::unique_lock lock(registry.mu);
  FolderRefresh& state = registry.folders[folder];
  if (HasIndex(index)) {
    bool refresh = NeedsRefresh(index, state, settings);
    if (refresh) state.running = true;
    lock.unlock();
    if (refresh) StartBackgroundRefresh(settings, folder);
    return CatalogueIndex::Open(index);
  }
  // Nothing to serve yet: wait for the download under way, or make it.
  if (state.running) {
    registry.finished.wait(lock, [&] { return !state.running; });
    std::optional<Error> failure = state.lastFailure;
    lock.unlock();
    if (HasIndex(index)) return CatalogueIndex::Open(index);
    return Fail(failure.value_or(Error("catalogue index is missing")));
  }
  state.running = true;
  lock.unlock();
  if (Status refreshed = RunRefresh(settings, folder, false); !refreshed) {
    return Fail(refreshed.error());
  }
  return CatalogueIndex::Open(index);
}

}  // namespace brevault

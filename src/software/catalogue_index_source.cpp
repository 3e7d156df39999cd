#include "software/catalogue_index_source.h"

#include <map>
#include <mutex>

#include "common/log.h"
#include "platform/data_home.h"
#include "platform/file_system.h"
#include "platform/http_client.h"
#include "software/zip_entry.h"

namespace brevault {

namespace {

constexpr std::string_view kPackageName = "source2.msix";
constexpr std::string_view kIndexEntry = "Public/index.db";
constexpr std::string_view kIndexFile = "index.db";

// One refresh at a time; readers open the file that is in place.
std::mutex refreshMu;
// When each cache folder last tried a refresh that failed while an older index was there: the
// older one serves until a day has passed, rather than every search waiting for a dead network.
std::map<fs::path, std::chrono::system_clock::time_point> failedRefreshAt;

fs::path CacheFolder(const CatalogueIndexSettings& settings) {
  if (!settings.cacheFolder.empty()) return settings.cacheFolder;
  return fs::path(platform::CacheHome()) / "Brevault" / "catalogue";
}

bool IsFresh(const fs::path& file, std::chrono::hours refreshAfter) {
  Result<platform::FileInfo> info = platform::Lstat(file);
  return info && info->kind == platform::FileKind::kRegular &&
         std::chrono::system_clock::now() - info->modified < refreshAfter;
}

// Downloads the package, takes the index out of it and checks its schema before it replaces the
// cached one, so a bad download never hides a good index.
Status RefreshIndex(const CatalogueIndexSettings& settings, const fs::path& folder) {
  if (Status made = platform::MakeDirs(folder); !made) {
    return Fail("failed to create the catalogue cache folder", made.error());
  }
  fs::path package = folder / kPackageName;
  fs::path packageTemp = platform::AtomicTempPath(package);
  platform::HttpOptions http;
  http.allowPlainHttp = settings.allowPlainHttp;
  http.deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  std::string url = settings.indexBaseUrl + "/" + std::string(kPackageName);
  if (Status downloaded = platform::HttpDownloadFile(url, packageTemp, http); !downloaded) {
    return Fail("failed to download the catalogue index", downloaded.error());
  }
  platform::ScopedTreeRemoval removePackageTemp(packageTemp);
  Result<std::string> database = ReadZipEntry(packageTemp, kIndexEntry);
  if (!database) return Fail("failed to unpack the catalogue index", database.error());
  fs::path index = folder / kIndexFile;
  fs::path indexTemp = platform::AtomicTempPath(index);
  platform::ScopedTreeRemoval removeIndexTemp(indexTemp);
  if (Status written = platform::WriteFile(indexTemp, *database); !written) {
    return Fail("failed to store the catalogue index", written.error());
  }
  if (Result<CatalogueIndex> checked = CatalogueIndex::Open(indexTemp); !checked) {
    return Fail(checked.error());
  }
  if (Status renamed = platform::Rename(indexTemp, index); !renamed) {
    return Fail("failed to store the catalogue index", renamed.error());
  }
  removeIndexTemp.Keep();
  if (Status renamed = platform::Rename(packageTemp, package); renamed) removePackageTemp.Keep();
  return Ok();
}

}  // namespace

Result<CatalogueIndex> OpenCatalogueIndex(const CatalogueIndexSettings& settings) {
  fs::path folder = CacheFolder(settings);
  fs::path index = folder / kIndexFile;
  std::lock_guard lock(refreshMu);
  auto now = std::chrono::system_clock::now();
  auto failed = failedRefreshAt.find(folder);
  bool recentlyFailed =
      failed != failedRefreshAt.end() && now - failed->second < settings.refreshAfter;
  if (!IsFresh(index, settings.refreshAfter) && !(recentlyFailed && platform::Lstat(index))) {
    if (Status refreshed = RefreshIndex(settings, folder); !refreshed) {
      if (!platform::Lstat(index)) return Fail(refreshed.error());
      failedRefreshAt[folder] = now;
      LogLine("using the older catalogue index: " + refreshed.error().message());
    }
  }
  return CatalogueIndex::Open(index);
}

}  // namespace brevault

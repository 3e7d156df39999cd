// Where the catalogue index comes from: the catalogue's signed package "source2.msix" on its
// CDN, downloaded at most once a day and kept in the cache home.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/error.h"
#include "software/catalogue_index.h"

namespace brevault {

struct CatalogueIndexSettings {
  std::string indexBaseUrl = "https://cdn.winget.microsoft.com/cache";
  // Empty: cache home/Brevault/catalogue.
  std::filesystem::path cacheFolder{};
  // Tests serve the package from the loopback interface over plain http.
  bool allowPlainHttp = false;
  std::chrono::hours refreshAfter{24};
  // The published package is some tens of megabytes; these bound what a broken or hostile
  // server can make us store.
  uint64_t maxPackageBytes = 256ull << 20;
  uint64_t maxIndexBytes = 1ull << 30;
  // Starts a refresh that runs while the older index keeps answering; unset: a detached thread.
  // Tests run their own.
  std::function<void(std::function<void()>)> runInBackground{};
};

// The cached index. When it is older than `refreshAfter`, it still answers while a newer one is
// fetched in the background (a refresh that failed is not tried again before `refreshAfter`
// passed). Without any cached index the caller waits for the download (together with every
// other caller, one download at a time) and gets its failure.
Result<CatalogueIndex> OpenCatalogueIndex(const CatalogueIndexSettings& settings);

}  // namespace brevault

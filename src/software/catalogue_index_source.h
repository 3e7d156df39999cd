// Where the catalogue index comes from: the catalogue's signed package "source2.msix" on its
// CDN, downloaded at most once a day and kept in the cache home.
#pragma once

#include <chrono>
#include <filesystem>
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
};

// The cached index, refreshed first when it is older than a day (or missing). When a refresh
// fails, an older copy is still used; without one the failure is returned.
Result<CatalogueIndex> OpenCatalogueIndex(const CatalogueIndexSettings& settings);

}  // namespace brevault

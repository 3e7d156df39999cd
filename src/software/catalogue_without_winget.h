// Catalogue search and package details where winget is not installed: answered
// from the catalogue's own published index, with the same result shapes as the
// winget parsers.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "software/catalogue_index_source.h"
#include "software/winget_types.h"

namespace brevault {

struct App;

struct CatalogueWithoutWingetSettings {
  CatalogueIndexSettings index{};
  // The raw-content address of the manifest repository's "manifests" folder,
  // ending in "/".
  std::string manifestRawBase{};
  // Tests serve manifests from the loopback interface over plain http.
  bool allowPlainHttp = false;
};

// Up to ten packages in the catalogue's own order; name, id, version and
// sourceUrl are set. A blank query is an empty list.
Result<std::vector<SoftwareSearchResult>> SearchCatalogueIndex(
    const CatalogueWithoutWingetSettings& settings, const std::string& query);

// The package with exactly this identifier at its latest version, with
// publisher, home page and licence page from its default-locale manifest (left
// empty when the manifest cannot be had). An unknown identifier gives a result
// with only "id" set.
Result<SoftwareSearchResult> ShowCatalogueIndexPackage(
    const CatalogueWithoutWingetSettings& settings, const std::string& packageId);

// From now on, search and package details are answered from the catalogue index whenever winget
// is not on the machine.
void UseCatalogueIndexWithoutWinget(App& app, CatalogueWithoutWingetSettings settings = {});

}  // namespace brevault

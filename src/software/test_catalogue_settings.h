// Test builds only (BREVAULT_TEST_HOOKS): the catalogue index, the package manifests and the
// installers they name served by an end-to-end test on the loopback interface over plain http.
// A build without the hooks has none of this.
#pragma once

#ifdef BREVAULT_TEST_HOOKS

#include <string>

#include "common/error.h"

namespace brevault {

struct App;

// From now on the index comes from `<catalogueBaseUrl>cache/source2.msix` and manifests from
// `<catalogueBaseUrl>manifests/`; installers may use plain http on the loopback interface only.
// Refuses an address that is not http://127.0.0.1:<port>/.../ (ending in "/").
Status UseTestCatalogue(App& app, const std::string& catalogueBaseUrl);

}  // namespace brevault

#endif

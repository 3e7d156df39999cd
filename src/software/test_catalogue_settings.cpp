#ifdef BREVAULT_TEST_HOOKS

#include "software/test_catalogue_settings.h"

#include "app/app.h"
#include "common/url.h"
#include "software/catalogue_without_winget.h"

namespace brevault {

Status UseTestCatalogue(App& app, const std::string& catalogueBaseUrl) {
  Result<Url> url = ParseUrl(catalogueBaseUrl);
  // The trailing slash is required because the sub-paths are appended by plain concatenation.
  if (!url || url->scheme != "http" || url->Hostname() != "127.0.0.1" ||
      !catalogueBaseUrl.ends_with("/")) {
    return Fail("--test-catalogue-url must be http://127.0.0.1:<port>/.../");
  }
  std::string manifests = catalogueBaseUrl + "manifests/";
  app.software.downloadSettings.manifestRawBase = manifests;
  app.software.downloadSettings.allowPlainHttpOnLoopback = true;
  CatalogueWithoutWingetSettings settings;
  settings.index.indexBaseUrl = catalogueBaseUrl + "cache";
  settings.index.allowPlainHttp = true;
  settings.manifestRawBase = manifests;
  settings.allowPlainHttp = true;
  UseCatalogueIndexWithoutWinget(app, settings);
  return Ok();
}

}  // namespace brevault

#endif

/*
 * Answers catalogue search and package details from the catalogue's published index, and fills in
 * publisher, home page and licence page from the package's YAML manifests fetched over HTTP. A
 * search opens the index through OpenCatalogueIndex, which may wait for or start a download, and
 * maps each hit through FromIndex. A details lookup does the same for one exact id, then calls
 * ReadLocaleDetails; a failure there is only logged. UseCatalogueIndexWithoutWinget installs both
 * as the app's hooks and fills in the manifest base from the app's download settings when a call
 * comes.
 */
#include "software/catalogue_without_winget.h"

#include <yaml-cpp/yaml.h>

#include <fmt/format.h>

#include "app/app.h"
#include "common/log.h"
#include "common/text.h"
#include "platform/http_client.h"
#include "software/winget_manifest_path.h"

namespace brevault {

namespace {

// The most hits a search returns, passed straight to the index's Search.
constexpr size_t kSearchLimit = 10;
// Time allowed for each single manifest request, counted from the moment the request starts.
constexpr std::chrono::seconds kManifestLimit{30};

// A missing key, a sequence or a mapping gives "", so callers treat an absent field and a blank
// one alike; scalar text is trimmed of surrounding space.
std::string ScalarField(const YAML::Node& root, const char* key) {
  YAML::Node value = root[key];
  return value && value.IsScalar() ? std::string(TrimSpace(value.Scalar())) : "";
}

// Each fetch is bounded to 30 seconds and 4 MiB. A body that parses but whose root is not a
// mapping is an error, and a YAML parse exception becomes a failed Result instead of escaping to
// the caller.
Result<YAML::Node> FetchManifest(const CatalogueWithoutWingetSettings& settings,
                                 const std::string& url) {
  platform::HttpOptions http;
  http.allowPlainHttp = settings.allowPlainHttp;
  http.deadline = std::chrono::steady_clock::now() + kManifestLimit;
  http.maxBytes = 4 * 1024 * 1024;
  Result<std::string> text = platform::HttpGet(url, http);
  if (!text) return Fail(text.error());
  try {
    YAML::Node root = YAML::Load(*text);
    if (!root.IsMap()) return Fail(fmt::format("manifest {} is not a YAML mapping", url));
    return root;
  } catch (const YAML::Exception& failure) {
    return Fail(fmt::format("failed to parse manifest {}: {}", url, failure.what()));
  }
}

// Publisher, home page and licence page live in the version's default-locale
// manifest (or, in a single-file manifest, in that file itself).
Status ReadLocaleDetails(const CatalogueWithoutWingetSettings& settings,
                         SoftwareSearchResult& result) {
  // An empty path means no manifest location can be derived for this id and version; the result
  // then keeps empty details, and this is not treated as a failure.
  std::string path = wingetManifestPath(result.id, result.version);
  if (path.empty()) return Ok();
  // Both manifests share one stem: the base, the derived path, then the escaped id. The version
  // manifest is "<stem>.yaml", and for a default locale "en-US" the locale manifest is
  // "<stem>.locale.en-US.yaml".
  std::string folder = settings.manifestRawBase + path + "/" + escapeUrlPathSegment(result.id);
  Result<YAML::Node> version = FetchManifest(settings, folder + ".yaml");
  if (!version) return Fail(version.error());
  YAML::Node locale = *version;
  // A singleton manifest holds the locale fields itself, so only a multi-file manifest costs a
  // second request.
  if (ScalarField(*version, "ManifestType") != "singleton") {
    std::string defaultLocale = ScalarField(*version, "DefaultLocale");
    if (defaultLocale.empty()) return Fail("version manifest names no default locale");
    Result<YAML::Node> localeManifest = FetchManifest(
        settings, folder + ".locale." + escapeUrlPathSegment(defaultLocale) + ".yaml");
    if (!localeManifest) return Fail(localeManifest.error());
    locale = *localeManifest;
  }
  result.publisher = ScalarField(locale, "Publisher");
  result.siteUrl = ScalarField(locale, "PackageUrl");
  result.licenseUrl = ScalarField(locale, "LicenseUrl");
  return Ok();
}

SoftwareSearchResult FromIndex(const CatalogueIndexPackage& package) {
  return SoftwareSearchResult{
      .id = package.id,
      .name = package.name,
      .version = package.latestVersion,
      .sourceUrl = wingetManifestBrowseURL(package.id, package.latestVersion)};
}

}  // namespace

// A blank query returns an empty list before the index is opened, so it never starts or waits for
// an index download.
Result<std::vector<SoftwareSearchResult>> SearchCatalogueIndex(
    const CatalogueWithoutWingetSettings& settings, const std::string& query) {
  std::string trimmed(TrimSpace(query));
  if (trimmed.empty()) return std::vector<SoftwareSearchResult>{};
  Result<CatalogueIndex> index = OpenCatalogueIndex(settings.index);
  if (!index) return Fail("catalogue search failed", index.error());
  Result<std::vector<CatalogueIndexPackage>> packages = index->Search(trimmed, kSearchLimit);
  if (!packages) return Fail("catalogue search failed", packages.error());
  std::vector<SoftwareSearchResult> results;
  for (const CatalogueIndexPackage& package : *packages) results.push_back(FromIndex(package));
  return results;
}

Result<SoftwareSearchResult> ShowCatalogueIndexPackage(
    const CatalogueWithoutWingetSettings& settings, const std::string& packageId) {
  std::string id(TrimSpace(packageId));
  if (id.empty()) return Fail("package id must not be empty");
  // Every failure from here on is prefixed with the same context, which quotes the trimmed id.
  std::string context = fmt::format("catalogue lookup for package {} failed", Quote(id));
  Result<CatalogueIndex> index = OpenCatalogueIndex(settings.index);
  if (!index) return Fail(context, index.error());
  Result<std::optional<CatalogueIndexPackage>> package = index->FindById(id);
  if (!package) return Fail(context, package.error());
  // The index lookup succeeded but found no package with this id: the result carries only the id
  // and no error.
  if (!*package) return SoftwareSearchResult{.id = id};
  SoftwareSearchResult result = FromIndex(**package);
  // Publisher and home pages are extras: without their manifest the package is still shown.
  if (Status details = ReadLocaleDetails(settings, result); !details) {
    LogLine(fmt::format("package {}: publisher and home page left empty: {}", Quote(id),
                        details.error().message()));
  }
  return result;
}

void UseCatalogueIndexWithoutWinget(App& app, CatalogueWithoutWingetSettings settings) {
  // The download settings are fixed before any call; read them when a call comes.
  auto withManifestBase = [&app, settings] {
    // A copy for each call: the captured settings stay unchanged, and an explicit manifestRawBase
    // always wins over the app's value.
    CatalogueWithoutWingetSettings effective = settings;
    if (effective.manifestRawBase.empty()) {
      effective.manifestRawBase = app.software.downloadSettings.manifestRawBase;
    }
    return effective;
  };
  // Both hooks hold `withManifestBase`, which refers to `app`, so `app` must outlive them.
  app.software.catalogueWithoutWinget.search = [withManifestBase](const std::string& query) {
    return SearchCatalogueIndex(withManifestBase(), query);
  };
  app.software.catalogueWithoutWinget.details = [withManifestBase](const std::string& packageId) {
    return ShowCatalogueIndexPackage(withManifestBase(), packageId);
  };
}

}  // namespace brevault

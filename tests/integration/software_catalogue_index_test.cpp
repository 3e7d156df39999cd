// Search without winget: the catalogue's published index, built here with its schema, packed as
// the MSIX package it ships in and served from the loopback interface.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "software/catalogue_index.h"
#include "software/catalogue_index_source.h"
#include "software/catalogue_without_winget.h"
#include "software/winget.h"
#include "support/catalogue_index_fixture.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using testing::CatalogueIndexBuilder;
using testing::IndexPackage;
using testing::TempDir;
using testing::TestHttpServer;

std::vector<std::string> Ids(const std::vector<CatalogueIndexPackage>& packages) {
  std::vector<std::string> ids;
  for (const CatalogueIndexPackage& p : packages) ids.push_back(p.id);
  return ids;
}

// Each package matches "editor" in exactly one way, so the order shows the search's own order.
void AddSearchPackages(CatalogueIndexBuilder& index) {
  index.Add({.id = "Tailspin.Unrelated", .name = "Other", .version = "1.0"})
      .Add({.id = "Northwind.Code", .name = "Code Editor Plus", .version = "3.0"})
      .Add({.id = "Contoso.Editor", .name = "Contoso Editor", .version = "2.1.0", .tags = {"text"}})
      .Add(
          {.id = "Proseware.Tool", .name = "Proseware", .version = "1.2", .commands = {"myeditor"}})
      .Add({.id = "Fabrikam.Notes", .name = "Fabrikam Notes", .version = "5.0", .tags = {"Editor"}})
      .Add({.id = "Adatum.Pad", .name = "Pad", .version = "0.9", .moniker = "EDITOR"})
      .Add({.id = "Litware.Writer", .name = "Editor", .version = "7"})
      .Add({.id = "Woodgrove.Studio", .name = "Studio", .version = "1.0", .pfns = {"editor"}})
      .Add({.id = "Escape.Axb", .name = "axb 100x", .version = "1.0"});
}

TEST(SoftwareCatalogueIndex, SearchFollowsTheCataloguesOrderAndEscapesPatterns) {
  TempDir dir;
  // The index file lives in a temporary folder, so each run builds it from scratch.
  fs::path database = dir.path() / "index.db";
  {
    // The builder lives only in this block, so it is gone before Open reads the same file.
    CatalogueIndexBuilder index(database);
    AddSearchPackages(index);
    // Twelve packages that all match "bulk" are more than the limit of 10, so the "bulk" case
    // below shows that Search stops at the limit.
    for (int i = 0; i < 12; ++i) {
      index.Add({.id = fmt::format("Bulk.Package{}", i), .name = "Bulk", .version = "1"});
    }
  }
  // On failure the assertion prints the error text, which carries the reason the index was
  // refused.
  Result<CatalogueIndex> index = CatalogueIndex::Open(database);
  ASSERT_TRUE(index) << index.error().message();

  // Seven of the nine search packages match; Tailspin.Unrelated and Escape.Axb do not, nor do the
  // bulk ones, whose name is "Bulk".
  Result<std::vector<CatalogueIndexPackage>> found = index->Search("Editor", 10);
  ASSERT_TRUE(found) << found.error().message();
  // The expected order is the one the search itself imposes; each package matches "editor" through
  // a different field, so a change in that order shows up here.
  EXPECT_EQ(Ids(*found), (std::vector<std::string>{"Woodgrove.Studio", "Litware.Writer",
                                                   "Adatum.Pad", "Fabrikam.Notes", "Contoso.Editor",
                                                   "Northwind.Code", "Proseware.Tool"}));
  // Position 4 is Contoso.Editor in the list above, so its name and latest version check that the
  // row's other fields come back with the id.
  EXPECT_EQ((*found)[4].name, "Contoso Editor");
  EXPECT_EQ((*found)[4].latestVersion, "2.1.0");

  // Each query with the number of results it must give. "a_b" and "100%" would match "axb 100x" if
  // "_" or "%" were wildcards, so zero shows they are matched literally. "x'" must not break the
  // query, and "bulk" gives 10 of 12.
  struct Case {
    const char* query;
    size_t count;
  } cases[] = {{"a_b", 0}, {"100%", 0}, {"x'", 0}, {"bulk", 10}, {"nothing here", 0}};
  // The query text goes with each failure so a failing case can be told apart.
  for (const Case& c : cases) {
    Result<std::vector<CatalogueIndexPackage>> result = index->Search(c.query, 10);
    ASSERT_TRUE(result) << c.query;
    EXPECT_EQ(result->size(), c.count) << c.query;
  }

  // FindById looks up one package by its exact id, with no pattern matching.
  Result<std::optional<CatalogueIndexPackage>> exact = index->FindById("Contoso.Editor");
  // Both must hold: the lookup succeeded and a package was found.
  ASSERT_TRUE(exact && *exact);
  EXPECT_EQ((*exact)->name, "Contoso Editor");
  // The same id in another case is a successful lookup that finds nothing, so FindById is
  // case-sensitive even though Search ignores case.
  Result<std::optional<CatalogueIndexPackage>> otherCase = index->FindById("contoso.editor");
  ASSERT_TRUE(otherCase);
  EXPECT_FALSE(*otherCase);
}

// The builder's third and fourth arguments set the schema's major and minor version. Majors 1 and
// 3 are refused, while 2.1 below opens, so only the major version decides.
TEST(SoftwareCatalogueIndex, AnUnknownSchemaVersionIsRefused) {
  TempDir dir;
  struct Case {
    const char* major;
    const char* minor;
    const char* message;
  } cases[] = {
      {"1", "7", "catalogue index schema version 1.7 is not supported"},
      {"3", "0", "catalogue index schema version 3.0 is not supported"},
  };
  // Each case rebuilds index.db at the same path and then opens it.
  for (const Case& c : cases) {
    fs::path database = dir.path() / "index.db";
    { CatalogueIndexBuilder index(database, c.major, c.minor); }
    Result<CatalogueIndex> index = CatalogueIndex::Open(database);
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().message(), c.message);
  }
  // PackArchive writes a zip archive, not a database, so Open must fail on it.
  fs::path notADatabase = dir.path() / "junk.db";
  testing::PackArchive(notADatabase, {{"x", "y"}});
  EXPECT_FALSE(CatalogueIndex::Open(notADatabase));
  { CatalogueIndexBuilder index(dir.path() / "minor.db", "2", "1"); }
  EXPECT_TRUE(CatalogueIndex::Open(dir.path() / "minor.db"));
}

// An index with fewer tables or columns than the published one still answers what it can; one
// whose packages cannot be read, or whose schema would run a virtual table of its own, is
// refused when opened.
TEST(SoftwareCatalogueIndex, MissingOptionalPartsAreSkippedAndAnUntrustedSchemaIsRefused) {
  TempDir dir;
  fs::path database = dir.path() / "index.db";
  {
    CatalogueIndexBuilder index(database);
    AddSearchPackages(index);
    // Without the moniker column and the tag table, Adatum.Pad (moniker only) and Fabrikam.Notes
    // (tag only) drop out of the results below, and the rest keep their order.
    index.Run(
        "ALTER TABLE packages DROP COLUMN moniker; DROP TABLE tags2_map; "
        "DROP TABLE upgradecodes2;");
  }
  Result<CatalogueIndex> index = CatalogueIndex::Open(database);
  ASSERT_TRUE(index) << index.error().message();
  Result<std::vector<CatalogueIndexPackage>> found = index->Search("Editor", 10);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(Ids(*found),
            (std::vector<std::string>{"Woodgrove.Studio", "Litware.Writer", "Contoso.Editor",
                                      "Northwind.Code", "Proseware.Tool"}));

  // Each change runs on a fresh one-package index, with a piece of the error that Open must give.
  struct Case {
    const char* change;
    const char* message;
  } cases[] = {
      {"ALTER TABLE packages DROP COLUMN latest_version",
       "failed to query the catalogue index: no such column: latest_version"},
      {"ALTER TABLE packages RENAME TO package_rows; "
       "CREATE VIEW packages(rowid, id, name, moniker, latest_version) AS "
       "SELECT p.rowid, p.id, p.name, p.moniker, p.latest_version FROM package_rows AS p "
       "JOIN pragma_table_info('package_rows') AS c ON c.cid = 0",
       "unsafe use of virtual table \"pragma_table_info\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    fs::path changed = dir.path() / "changed.db";
    // The temporary builder is destroyed at the end of this statement, so the file is finished
    // before Open.
    CatalogueIndexBuilder(changed).Add({.id = "A.B", .name = "A", .version = "1"}).Run(c.change);
    Result<CatalogueIndex> refused = CatalogueIndex::Open(changed);
    ASSERT_FALSE(refused);
    // Only a substring is checked, because the full message wraps SQLite's own error text.
    EXPECT_NE(refused.error().message().find(c.message), std::string::npos)
        << refused.error().message();
  }
}

// The catalogue's CDN on the loopback interface, serving whatever package the test packed.
class SoftwareCatalogueIndexSource : public ::testing::Test {
 protected:
  // The handler reads status_ and package_ only when a request arrives, so a test can change the
  // answer between calls.
  void SetUp() override {
    cdn_.server().Get("/cache/source2.msix",
                      [this](const httplib::Request&, httplib::Response& res) {
                        // The handler records whether it is being held and wakes
                        // WaitForAHeldDownload, then blocks until hold_ is cleared. When nothing
                        // is held, the wait returns at once.
                        std::unique_lock lock(holdMu_);
                        downloadHeld_ = hold_;
                        holdChanged_.notify_all();
                        holdChanged_.wait(lock, [this] { return !hold_; });
                        res.status = status_;
                        res.set_content(package_, "application/msix");
                      });
    // Routes runs before Start because the server takes its routes before it starts.
    Routes();
    cdn_.Start();
    // The port is known only once the server has started.
    settings_.indexBaseUrl = fmt::format("http://127.0.0.1:{}/cache", cdn_.port());
    settings_.cacheFolder = cache_.path() / "catalogue";
    // The loopback server speaks plain HTTP, so plain URLs must be allowed.
    settings_.allowPlainHttp = true;
    // Refresh tasks are queued rather than run, so each test decides when a background refresh
    // happens.
    settings_.runInBackground = [this](std::function<void()> task) {
      background_.push_back(std::move(task));
    };
  }
  // Releasing the hold lets any handler still blocked return, so the server can stop.
  void TearDown() override { ReleaseDownloads(); }
  // Runs the refreshes started so far, as the background would.
  void RunBackground() {
    // std::exchange empties the queue before running it, so any task queued during this run waits
    // for the next call.
    for (std::function<void()>& task : std::exchange(background_, {})) task();
  }
  // From now on the CDN holds each download until ReleaseDownloads.
  void HoldDownloads() {
    std::lock_guard lock(holdMu_);
    hold_ = true;
  }
  void WaitForAHeldDownload() {
    std::unique_lock lock(holdMu_);
    holdChanged_.wait(lock, [this] { return downloadHeld_; });
  }
  void ReleaseDownloads() {
    std::lock_guard lock(holdMu_);
    hold_ = false;
    holdChanged_.notify_all();
  }
  // Further answers of the server, added before it starts.
  virtual void Routes() {}
  // An MSIX package holding an index with one package named `name`.
  void Publish(const std::string& name, const std::string& major = "2") {
    fs::path database = work_.path() / "index.db";
    {
      CatalogueIndexBuilder(database, major)
          .Add({.id = "Contoso.App", .name = name, .version = "1"});
    }
    package_ = testing::PackArchive(
        work_.path() / "source2.msix",
        {{"AppxManifest.xml", "<Package/>"}, {"Public/index.db", testing::ReadBytes(database)}});
  }
  std::string NameOfTheOnlyPackage() {
    // Goes through OpenCatalogueIndex, so it may download or use the cache. It returns the name,
    // "error: " with the message, or "missing".
    Result<CatalogueIndex> index = OpenCatalogueIndex(settings_);
    if (!index) return "error: " + index.error().message();
    Result<std::optional<CatalogueIndexPackage>> found = index->FindById("Contoso.App");
    return found && *found ? (*found)->name : "missing";
  }
  void AgeCachedIndex(std::chrono::hours age) {
    // Backdating the cached index makes it look older than it is; 25 hours is more than the one
    // day that triggers a refresh.
    fs::last_write_time(settings_.cacheFolder / "index.db", fs::file_time_type::clock::now() - age);
  }

  TempDir cache_;
  TempDir work_;
  CatalogueIndexSettings settings_;
  std::string package_;
  // The status code the CDN answers with, read on each request.
  int status_ = 200;
  std::vector<std::function<void()>> background_;
  std::mutex holdMu_;
  std::condition_variable holdChanged_;
  bool hold_ = false;
  // Set by a held handler so a test can wait until a download is really under way.
  bool downloadHeld_ = false;
  TestHttpServer cdn_;  // stops before the state its handlers use goes
};

TEST_F(SoftwareCatalogueIndexSource, DownloadsOnceADayAndKeepsAnOlderIndexWhenTheCdnFails) {
  Publish("First");
  // With nothing cached the download happens in the call itself.
  EXPECT_EQ(NameOfTheOnlyPackage(), "First");  // nothing cached yet: the caller waits for it
  EXPECT_EQ(NameOfTheOnlyPackage(), "First");
  // Two calls, one request: the second call was answered from the cache.
  EXPECT_EQ(cdn_.TakeRequests().size(), 1u);
  EXPECT_TRUE(fs::exists(settings_.cacheFolder / "source2.msix"));
  // A fresh cache queues no refresh.
  EXPECT_TRUE(background_.empty());

  Publish("Second");
  AgeCachedIndex(std::chrono::hours(25));
  // A stale cache answers with the old index and queues a refresh.
  EXPECT_EQ(NameOfTheOnlyPackage(), "First");  // answers at once; the newer one comes later
  EXPECT_EQ(NameOfTheOnlyPackage(), "First");
  // The second stale call does not queue another refresh while one is waiting.
  EXPECT_EQ(background_.size(), 1u);  // one refresh at a time
  RunBackground();
  EXPECT_EQ(NameOfTheOnlyPackage(), "Second");
  EXPECT_EQ(cdn_.TakeRequests().size(), 1u);

  AgeCachedIndex(std::chrono::hours(25));
  // A refresh that fails with 503 leaves the cached "Second" in place.
  status_ = 503;
  EXPECT_EQ(NameOfTheOnlyPackage(), "Second");
  RunBackground();
  EXPECT_EQ(NameOfTheOnlyPackage(), "Second");  // no second attempt the same day
  EXPECT_TRUE(background_.empty());
  // The single request is the failed refresh; no retry follows.
  EXPECT_EQ(cdn_.TakeRequests().size(), 1u);
}

TEST_F(SoftwareCatalogueIndexSource, SearchesDoNotWaitForARefreshUnderWay) {
  Publish("First");
  ASSERT_EQ(NameOfTheOnlyPackage(), "First");
  Publish("Second");
  AgeCachedIndex(std::chrono::hours(25));
  std::thread refresh;
  // Here the refresh runs on a real thread, so it can be blocked mid-download.
  settings_.runInBackground = [&](std::function<void()> task) { refresh = std::thread(task); };
  HoldDownloads();

  EXPECT_EQ(NameOfTheOnlyPackage(), "First");
  // The refresh is now blocked in the CDN's handler.
  WaitForAHeldDownload();
  // If searches waited for the refresh, this call would never return, because the download is
  // released only afterwards.
  EXPECT_EQ(NameOfTheOnlyPackage(), "First");
  ReleaseDownloads();
  // The join ensures the refresh has finished before the new index is read.
  refresh.join();
  EXPECT_EQ(NameOfTheOnlyPackage(), "Second");
  // The two requests are the first download and the refresh.
  EXPECT_EQ(cdn_.TakeRequests().size(), 2u);
}

TEST_F(SoftwareCatalogueIndexSource, ABadPackageIsRefusedWithoutReplacingTheCachedIndex) {
  // With nothing cached, a failed download is the caller's error; the message names the GET and
  // its status.
  status_ = 404;
  std::string missing = NameOfTheOnlyPackage();
  EXPECT_NE(missing.find("failed to download the catalogue index: GET "), std::string::npos)
      << missing;
  EXPECT_NE(missing.find("unexpected HTTP status 404"), std::string::npos) << missing;

  status_ = 200;
  // This archive holds no Public/index.db entry.
  package_ = testing::PackArchive(work_.path() / "empty.msix", {{"AppxManifest.xml", "<x/>"}});
  EXPECT_EQ(NameOfTheOnlyPackage(),
            "error: failed to unpack the catalogue index: zip entry \"Public/index.db\" not found");

  Publish("Big");
  // The limit is one byte below the package: for a package of N bytes the limit is N−1, and the
  // error says "body exceeds N−1 bytes".
  settings_.maxPackageBytes = package_.size() - 1;
  std::string bigPackage = NameOfTheOnlyPackage();
  EXPECT_NE(bigPackage.find(fmt::format("body exceeds {} bytes", package_.size() - 1)),
            std::string::npos)
      << bigPackage;
  // The default limits come from a default-constructed settings object.
  settings_.maxPackageBytes = CatalogueIndexSettings{}.maxPackageBytes;
  // 4096 bytes is below the packed index, so unpacking refuses it.
  settings_.maxIndexBytes = 4096;
  EXPECT_EQ(NameOfTheOnlyPackage(),
            "error: failed to unpack the catalogue index: zip entry \"Public/index.db\" is larger "
            "than 4096 bytes");
  // The cache folder exists but holds nothing, so no refused package or index was left behind.
  EXPECT_EQ(fs::directory_iterator(settings_.cacheFolder), fs::directory_iterator());
  settings_.maxIndexBytes = CatalogueIndexSettings{}.maxIndexBytes;

  Publish("Old schema", "1");
  // A schema that is refused is not cached either.
  EXPECT_EQ(NameOfTheOnlyPackage(), "error: catalogue index schema version 1.0 is not supported");
  EXPECT_FALSE(fs::exists(settings_.cacheFolder / "index.db"));

  Publish("Good");
  EXPECT_EQ(NameOfTheOnlyPackage(), "Good");
  // After 30 hours the cache is stale, but it is still answered at once; the schema-3 package is
  // only fetched by the queued refresh, which this test does not run.
  AgeCachedIndex(std::chrono::hours(30));
  Publish("Newer but unknown schema", "3");
  EXPECT_EQ(NameOfTheOnlyPackage(), "Good");
}

// The winget methods on a machine without winget: search and details from the index, the
// publisher, home page and licence page from the package's default-locale manifest.
class SoftwareCatalogueWithoutWinget : public SoftwareCatalogueIndexSource {
 protected:
  // The package is packed without AppxManifest.xml, only Public/index.db.
  void SetUp() override {
    SoftwareCatalogueIndexSource::SetUp();
    fs::path database = work_.path() / "index.db";
    {
      CatalogueIndexBuilder index(database);
      AddSearchPackages(index);
    }
    package_ = testing::PackArchive(work_.path() / "source2.msix",
                                    {{"Public/index.db", testing::ReadBytes(database)}});
    // This settings_ hides the base fixture's one; the base's index settings are copied into its
    // index field.
    settings_.index = SoftwareCatalogueIndexSource::settings_;
    settings_.manifestRawBase = fmt::format("http://127.0.0.1:{}/manifests/", cdn_.port());
    settings_.allowPlainHttp = true;
  }
  // The base SetUp calls this before the server starts.
  void Routes() override {
    // Manifest folders are the lower-case first letter, then the id's parts split at the dot, then
    // the version.
    const std::string folder = "/manifests/c/Contoso/Editor/2.1.0/";
    // The version manifest names the default locale, and the publisher and URLs come from that
    // locale's file, whose values are quoted.
    Serve(folder + "Contoso.Editor.yaml",
          "PackageIdentifier: Contoso.Editor\nPackageVersion: 2.1.0\nDefaultLocale: de-DE\n"
          "ManifestType: version\nManifestVersion: 1.6.0\n");
    Serve(folder + "Contoso.Editor.locale.de-DE.yaml",
          "# comment\nPackageIdentifier: Contoso.Editor\nPackageLocale: de-DE\n"
          "Publisher: \"Contoso Ltd.\"\nPackageUrl: https://contoso.example/editor\n"
          "LicenseUrl: 'https://contoso.example/license'\nManifestType: defaultLocale\n");
    // A singleton manifest carries the details in one file. Adatum.Pad is given no manifest at
    // all.
    Serve("/manifests/f/Fabrikam/Notes/5.0/Fabrikam.Notes.yaml",
          "PackageIdentifier: Fabrikam.Notes\nPublisher: Fabrikam\n"
          "PackageUrl: https://fabrikam.example\nManifestType: singleton\n");
  }
  void Serve(const std::string& path, const std::string& yaml) {
    cdn_.server().Get(path, [yaml](const httplib::Request&, httplib::Response& res) {
      res.set_content(yaml, "text/plain");
    });
  }
  CatalogueWithoutWingetSettings settings_;
  App app_;
};

TEST_F(SoftwareCatalogueWithoutWinget, SearchAndDetailsHaveTheShapesOfTheWingetParsers) {
  // This points the app's software methods at the index, and winget then counts as not installed.
  UseCatalogueIndexWithoutWinget(app_, settings_);
  ASSERT_FALSE(IsWingetInstalled(app_));

  // Spaces around the query are trimmed, and the same seven packages come back in the same order.
  Result<std::vector<SoftwareSearchResult>> found = SearchSoftware(app_, "  editor ");
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_EQ(found->size(), 7u);
  EXPECT_EQ((*found)[4], (SoftwareSearchResult{
                             .id = "Contoso.Editor",
                             .name = "Contoso Editor",
                             .version = "2.1.0",
                             .sourceUrl = "https://github.com/microsoft/winget-pkgs/tree/master/"
                                          "manifests/c/Contoso/Editor/2.1.0/"}));
  // A blank query gives an empty list, not an error.
  Result<std::vector<SoftwareSearchResult>> blank = SearchSoftware(app_, "   ");
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->empty());

  Result<SoftwareSearchResult> details = GetSoftwareDetails(app_, "Contoso.Editor");
  ASSERT_TRUE(details) << details.error().message();
  // The quotes around the YAML values are removed.
  EXPECT_EQ(details->publisher, "Contoso Ltd.");
  EXPECT_EQ(details->siteUrl, "https://contoso.example/editor");
  EXPECT_EQ(details->licenseUrl, "https://contoso.example/license");
  EXPECT_EQ(details->version, "2.1.0");

  Result<SoftwareSearchResult> single = ShowCatalogueIndexPackage(settings_, "Fabrikam.Notes");
  ASSERT_TRUE(single) << single.error().message();
  EXPECT_EQ(single->publisher, "Fabrikam");
  EXPECT_EQ(single->siteUrl, "https://fabrikam.example");

  // An id that is not in the index, here differing only in case, is not an error; the result
  // carries just that id.
  Result<SoftwareSearchResult> unknown = ShowCatalogueIndexPackage(settings_, "contoso.editor");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(*unknown, SoftwareSearchResult{.id = "contoso.editor"});

  // Without its manifest a package is still shown, with no publisher and no home pages.
  Result<SoftwareSearchResult> noManifest = ShowCatalogueIndexPackage(settings_, "Adatum.Pad");
  ASSERT_TRUE(noManifest) << noManifest.error().message();
  EXPECT_EQ(*noManifest, (SoftwareSearchResult{
                             .id = "Adatum.Pad",
                             .name = "Pad",
                             .version = "0.9",
                             .sourceUrl = "https://github.com/microsoft/winget-pkgs/tree/master/"
                                          "manifests/a/Adatum/Pad/0.9/"}));
}

TEST_F(SoftwareCatalogueWithoutWinget, AnIndexThatCannotBeHadIsAClearError) {
  // A 404 means no index can be had; the error is prefixed with "catalogue search failed".
  status_ = 404;
  Result<std::vector<SoftwareSearchResult>> found = SearchCatalogueIndex(settings_, "editor");
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().message().starts_with(
      "catalogue search failed: failed to download the catalogue index: GET "))
      << found.error().message();
}

}  // namespace
}  // namespace brevault

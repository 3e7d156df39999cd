// Search without winget: the catalogue's published index, built here with its schema, packed as
// the MSIX package it ships in and served from the loopback interface.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <string>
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
  fs::path database = dir.path() / "index.db";
  {
    CatalogueIndexBuilder index(database);
    AddSearchPackages(index);
    for (int i = 0; i < 12; ++i) {
      index.Add({.id = fmt::format("Bulk.Package{}", i), .name = "Bulk", .version = "1"});
    }
  }
  Result<CatalogueIndex> index = CatalogueIndex::Open(database);
  ASSERT_TRUE(index) << index.error().message();

  Result<std::vector<CatalogueIndexPackage>> found = index->Search("Editor", 10);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(Ids(*found), (std::vector<std::string>{"Woodgrove.Studio", "Litware.Writer",
                                                   "Adatum.Pad", "Fabrikam.Notes", "Contoso.Editor",
                                                   "Northwind.Code", "Proseware.Tool"}));
  EXPECT_EQ((*found)[4].name, "Contoso Editor");
  EXPECT_EQ((*found)[4].latestVersion, "2.1.0");

  struct Case {
    const char* query;
    size_t count;
  } cases[] = {{"a_b", 0}, {"100%", 0}, {"x'", 0}, {"bulk", 10}, {"nothing here", 0}};
  for (const Case& c : cases) {
    Result<std::vector<CatalogueIndexPackage>> result = index->Search(c.query, 10);
    ASSERT_TRUE(result) << c.query;
    EXPECT_EQ(result->size(), c.count) << c.query;
  }

  Result<std::optional<CatalogueIndexPackage>> exact = index->FindById("Contoso.Editor");
  ASSERT_TRUE(exact && *exact);
  EXPECT_EQ((*exact)->name, "Contoso Editor");
  Result<std::optional<CatalogueIndexPackage>> otherCase = index->FindById("contoso.editor");
  ASSERT_TRUE(otherCase);
  EXPECT_FALSE(*otherCase);
}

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
  for (const Case& c : cases) {
    fs::path database = dir.path() / "index.db";
    { CatalogueIndexBuilder index(database, c.major, c.minor); }
    Result<CatalogueIndex> index = CatalogueIndex::Open(database);
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().message(), c.message);
  }
  fs::path notADatabase = dir.path() / "junk.db";
  testing::PackArchive(notADatabase, {{"x", "y"}});
  EXPECT_FALSE(CatalogueIndex::Open(notADatabase));
  { CatalogueIndexBuilder index(dir.path() / "minor.db", "2", "1"); }
  EXPECT_TRUE(CatalogueIndex::Open(dir.path() / "minor.db"));
}

// The catalogue's CDN on the loopback interface, serving whatever package the test packed.
class SoftwareCatalogueIndexSource : public ::testing::Test {
 protected:
  void SetUp() override {
    cdn_.server().Get("/cache/source2.msix",
                      [this](const httplib::Request&, httplib::Response& res) {
                        res.status = status_;
                        res.set_content(package_, "application/msix");
                      });
    Routes();
    cdn_.Start();
    settings_.indexBaseUrl = fmt::format("http://127.0.0.1:{}/cache", cdn_.port());
    settings_.cacheFolder = cache_.path() / "catalogue";
    settings_.allowPlainHttp = true;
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
    Result<CatalogueIndex> index = OpenCatalogueIndex(settings_);
    if (!index) return "error: " + index.error().message();
    Result<std::optional<CatalogueIndexPackage>> found = index->FindById("Contoso.App");
    return found && *found ? (*found)->name : "missing";
  }
  void AgeCachedIndex(std::chrono::hours age) {
    fs::last_write_time(settings_.cacheFolder / "index.db", fs::file_time_type::clock::now() - age);
  }

  TestHttpServer cdn_;
  TempDir cache_;
  TempDir work_;
  CatalogueIndexSettings settings_;
  std::string package_;
  int status_ = 200;
};

TEST_F(SoftwareCatalogueIndexSource, DownloadsOnceADayAndKeepsAnOlderIndexWhenTheCdnFails) {
  Publish("First");
  EXPECT_EQ(NameOfTheOnlyPackage(), "First");
  EXPECT_EQ(NameOfTheOnlyPackage(), "First");
  EXPECT_EQ(cdn_.TakeRequests().size(), 1u);
  EXPECT_TRUE(fs::exists(settings_.cacheFolder / "source2.msix"));

  Publish("Second");
  AgeCachedIndex(std::chrono::hours(25));
  EXPECT_EQ(NameOfTheOnlyPackage(), "Second");
  EXPECT_EQ(cdn_.TakeRequests().size(), 1u);

  AgeCachedIndex(std::chrono::hours(25));
  status_ = 503;
  EXPECT_EQ(NameOfTheOnlyPackage(), "Second");
  EXPECT_EQ(NameOfTheOnlyPackage(), "Second");  // no second attempt the same day
  EXPECT_EQ(cdn_.TakeRequests().size(), 1u);
}

TEST_F(SoftwareCatalogueIndexSource, ABadPackageIsRefusedWithoutReplacingTheCachedIndex) {
  status_ = 404;
  std::string missing = NameOfTheOnlyPackage();
  EXPECT_NE(missing.find("failed to download the catalogue index: GET "), std::string::npos)
      << missing;
  EXPECT_NE(missing.find("unexpected HTTP status 404"), std::string::npos) << missing;

  status_ = 200;
  package_ = testing::PackArchive(work_.path() / "empty.msix", {{"AppxManifest.xml", "<x/>"}});
  EXPECT_EQ(NameOfTheOnlyPackage(),
            "error: failed to unpack the catalogue index: zip entry \"Public/index.db\" not found");

  Publish("Old schema", "1");
  EXPECT_EQ(NameOfTheOnlyPackage(), "error: catalogue index schema version 1.0 is not supported");
  EXPECT_FALSE(fs::exists(settings_.cacheFolder / "index.db"));

  Publish("Good");
  EXPECT_EQ(NameOfTheOnlyPackage(), "Good");
  AgeCachedIndex(std::chrono::hours(30));
  Publish("Newer but unknown schema", "3");
  EXPECT_EQ(NameOfTheOnlyPackage(), "Good");
}

// The winget methods on a machine without winget: search and details from the index, the
// publisher, home page and licence page from the package's default-locale manifest.
class SoftwareCatalogueWithoutWinget : public SoftwareCatalogueIndexSource {
 protected:
  void SetUp() override {
    SoftwareCatalogueIndexSource::SetUp();
    fs::path database = work_.path() / "index.db";
    {
      CatalogueIndexBuilder index(database);
      AddSearchPackages(index);
    }
    package_ = testing::PackArchive(work_.path() / "source2.msix",
                                    {{"Public/index.db", testing::ReadBytes(database)}});
    settings_.index = SoftwareCatalogueIndexSource::settings_;
    settings_.manifestRawBase = fmt::format("http://127.0.0.1:{}/manifests/", cdn_.port());
    settings_.allowPlainHttp = true;
  }
  void Routes() override {
    const std::string folder = "/manifests/c/Contoso/Editor/2.1.0/";
    Serve(folder + "Contoso.Editor.yaml",
          "PackageIdentifier: Contoso.Editor\nPackageVersion: 2.1.0\nDefaultLocale: de-DE\n"
          "ManifestType: version\nManifestVersion: 1.6.0\n");
    Serve(folder + "Contoso.Editor.locale.de-DE.yaml",
          "# comment\nPackageIdentifier: Contoso.Editor\nPackageLocale: de-DE\n"
          "Publisher: \"Contoso Ltd.\"\nPackageUrl: https://contoso.example/editor\n"
          "LicenseUrl: 'https://contoso.example/license'\nManifestType: defaultLocale\n");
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
  UseCatalogueIndexWithoutWinget(app_, settings_);
  ASSERT_FALSE(IsWingetInstalled(app_));

  Result<std::vector<SoftwareSearchResult>> found = SearchSoftware(app_, "  editor ");
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_EQ(found->size(), 7u);
  EXPECT_EQ((*found)[4], (SoftwareSearchResult{
                             .id = "Contoso.Editor",
                             .name = "Contoso Editor",
                             .version = "2.1.0",
                             .sourceUrl = "https://github.com/microsoft/winget-pkgs/tree/master/"
                                          "manifests/c/Contoso/Editor/2.1.0/"}));
  Result<std::vector<SoftwareSearchResult>> blank = SearchSoftware(app_, "   ");
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->empty());

  Result<SoftwareSearchResult> details = GetSoftwareDetails(app_, "Contoso.Editor");
  ASSERT_TRUE(details) << details.error().message();
  EXPECT_EQ(details->publisher, "Contoso Ltd.");
  EXPECT_EQ(details->siteUrl, "https://contoso.example/editor");
  EXPECT_EQ(details->licenseUrl, "https://contoso.example/license");
  EXPECT_EQ(details->version, "2.1.0");

  Result<SoftwareSearchResult> single = ShowCatalogueIndexPackage(settings_, "Fabrikam.Notes");
  ASSERT_TRUE(single) << single.error().message();
  EXPECT_EQ(single->publisher, "Fabrikam");
  EXPECT_EQ(single->siteUrl, "https://fabrikam.example");

  Result<SoftwareSearchResult> unknown = ShowCatalogueIndexPackage(settings_, "contoso.editor");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(*unknown, SoftwareSearchResult{.id = "contoso.editor"});

  Result<SoftwareSearchResult> noManifest = ShowCatalogueIndexPackage(settings_, "Adatum.Pad");
  ASSERT_FALSE(noManifest);
  EXPECT_NE(noManifest.error().message().find(
                "catalogue lookup for package \"Adatum.Pad\" failed: GET http://127.0.0.1:"),
            std::string::npos)
      << noManifest.error().message();
}

TEST_F(SoftwareCatalogueWithoutWinget, AnIndexThatCannotBeHadIsAClearError) {
  status_ = 404;
  Result<std::vector<SoftwareSearchResult>> found = SearchCatalogueIndex(settings_, "editor");
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().message().starts_with(
      "catalogue search failed: failed to download the catalogue index: GET "))
      << found.error().message();
}

}  // namespace
}  // namespace brevault

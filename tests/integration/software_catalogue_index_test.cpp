// Search without winget: the catalogue's published index, built here with its schema, packed as
// the MSIX package it ships in and served from the loopback interface.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "software/catalogue_index.h"
#include "software/catalogue_index_source.h"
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
    cdn_.Start();
    settings_.indexBaseUrl = fmt::format("http://127.0.0.1:{}/cache", cdn_.port());
    settings_.cacheFolder = cache_.path() / "catalogue";
    settings_.allowPlainHttp = true;
  }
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

}  // namespace
}  // namespace brevault

// Manifest fetches, installer transfers and whole downloads against a loopback HTTPS server.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "common/crypto.h"
#include "platform/file_system.h"
#include "software/downloaded_records.h"
#include "software/software_download.h"
#include "software/software_download_client.h"
#include "software/software_download_graph.h"
#include "software/software_operations.h"
#include "support/temp_dir.h"
#include "tls/loopback_https_server.h"
#include "unit/image_test_events.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using testing::EventLog;
using testing::LoopbackHttpsServer;

// One server for every case: making the certificate and the TLS context is the slow part.
class SoftwareDownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certDir_ = new testing::TempDir();
    server_ = new LoopbackHttpsServer(certDir_->path());
  }
  static void TearDownTestSuite() {
    delete server_;
    delete certDir_;
  }
  void SetUp() override {
    settings_.trustedCaFile = server_->certFile().string();
    settings_.manifestRawBase = server_->Url("/files/m/");
    settings_.idleReadLimit = std::chrono::milliseconds(200);
    app_.software.downloadSettings = settings_;
    app_.software.runInBackground = [](const std::function<void()>& task) { task(); };
  }

  Result<std::string> Transfer(const std::string& url, InstallerTransferLimits limits = {}) {
    limits.idle = std::chrono::milliseconds(200);
    return downloadInstallerFileWithLimits(
        settings_, url, Target(),
        [this](int64_t copied, int64_t total) { percents_.push_back(copied * 100 / total); },
        limits);
  }
  fs::path Target() const { return dir_.path() / "setup.exe"; }

  // Publishes a package version: its installer as /files/<id>-<version>.exe and its manifest.
  void Publish(const std::string& id, const std::string& version, const std::string& deps = "",
               const std::string& hash = "") {
    std::string body = "installer of " + id + " " + version;
    std::string file = id + "-" + version + ".exe";
    server_->Put(file, body);
    server_->Put("m/" + ManifestPath(id, version),
                 Manifest(file, hash.empty() ? HexLower(Sha256(body)) : hash, deps));
  }
  static std::string ManifestPath(const std::string& id, const std::string& version) {
    std::string path(1, static_cast<char>(std::tolower(id[0])));
    size_t start = 0;
    for (size_t dot; (dot = id.find('.', start)) != std::string::npos; start = dot + 1) {
      path += "/" + id.substr(start, dot - start);
    }
    return path + "/" + id.substr(start) + "/" + version + "/" + id + ".installer.yaml";
  }
  std::string Manifest(const std::string& file, const std::string& hash, const std::string& deps) {
    return "PackageIdentifier: X\nInstallers:\n"
           "- Architecture: x86\n  InstallerUrl: https://wrong.invalid/x86.exe\n"
           "  InstallerSha256: 00\n"
           "- Architecture: x64\n  Scope: machine\n  InstallerUrl: " +
           server_->Url("/files/" + file) + "\n  InstallerSha256: " + hash + "\n" +
           (deps.empty() ? "" : "Dependencies:\n  PackageDependencies:\n" + deps) +
           "ManifestType: installer\n";
  }
  void KnowLatest(const std::string& id, const std::string& version) {
    app_.software.softwareDetailsCache[id] = {.id = id, .name = id + " app", .version = version};
  }
  std::vector<DownloadedSoftwareRecord> Records() { return *GetDownloadedSoftware(app_); }

  static testing::TempDir* certDir_;
  static LoopbackHttpsServer* server_;
  testing::TempDir dir_;
  testing::ScopedDataHome home_;
  SoftwareDownloadSettings settings_;
  std::vector<int64_t> percents_;
  EventLog events_;
  App app_;
};
testing::TempDir* SoftwareDownloadTest::certDir_ = nullptr;
LoopbackHttpsServer* SoftwareDownloadTest::server_ = nullptr;

TEST_F(SoftwareDownloadTest, FollowsRedirectsAndHashesWhileWriting) {
  std::string body(1000, 'z');
  server_->Put("big.exe", body);
  Result<std::string> digest = Transfer(server_->Url("/hop/10/big.exe"));
  ASSERT_TRUE(digest) << digest.error().message();
  EXPECT_EQ(*digest, HexLower(Sha256(body)));
  EXPECT_EQ(*platform::ReadFile(Target()), body);
  ASSERT_FALSE(percents_.empty());
  EXPECT_EQ(percents_.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents_.begin(), percents_.end()));

  Result<std::string> tooMany = Transfer(server_->Url("/hop/11/big.exe"));
  ASSERT_FALSE(tooMany);
  EXPECT_TRUE(tooMany.error().message().starts_with("installer download failed: "))
      << tooMany.error().message();
}

TEST_F(SoftwareDownloadTest, RefusesBeforeWritingAnything) {
  struct Case {
    std::string url;
    std::string error;
  } cases[] = {
      {"http://127.0.0.1:1/setup.exe",
       "installer URL \"http://127.0.0.1:1/setup.exe\" must use https"},
      {server_->Url("/files/missing.exe"), "installer download failed with HTTP 404 Not Found"},
      {server_->Url("/oversize"),
       "installer exceeds the maximum allowed size: server declared 17179869185 bytes, limit is "
       "17179869184 bytes"},
  };
  for (const Case& c : cases) {
    Result<std::string> digest = Transfer(c.url);
    ASSERT_FALSE(digest) << c.url;
    EXPECT_EQ(digest.error().message(), c.error);
    EXPECT_FALSE(fs::exists(Target())) << c.url;
  }
}

// Test builds serve installers over plain http on the loopback interface; nothing else is.
TEST_F(SoftwareDownloadTest, PlainHttpIsAllowedOnlyOnTheLoopbackAddress) {
  settings_.allowPlainHttpOnLoopback = true;
  struct Case {
    std::string url;
    std::string error;
  } cases[] = {
      {"http://192.0.2.1/setup.exe", "installer URL \"http://192.0.2.1/setup.exe\" must use https"},
      {"http://localhost:1/setup.exe",
       "installer URL \"http://localhost:1/setup.exe\" must use https"},
      {"http://127.0.0.1:1/setup.exe", "installer download failed: "},
  };
  for (const Case& c : cases) {
    Result<std::string> digest = Transfer(c.url);
    ASSERT_FALSE(digest) << c.url;
    EXPECT_TRUE(digest.error().message().starts_with(c.error)) << digest.error().message();
    EXPECT_FALSE(fs::exists(Target())) << c.url;
  }
}

TEST_F(SoftwareDownloadTest, CutsOffAnUndeclaredOversizeBody) {
  Result<std::string> digest = Transfer(server_->Url("/endless/400"), {.maxBytes = 10});
  ASSERT_FALSE(digest);
  EXPECT_EQ(digest.error().message(),
            "installer exceeds the maximum allowed size: downloaded at least 11 bytes, limit is "
            "10 bytes");
  EXPECT_FALSE(fs::exists(Target()));
}

TEST_F(SoftwareDownloadTest, GivesUpOnAStalledBody) {
  Result<std::string> digest = Transfer(server_->Url("/stall"));
  server_->Release();
  ASSERT_FALSE(digest);
  EXPECT_EQ(digest.error().message(),
            "installer download stalled after 200ms without response data");
  EXPECT_FALSE(fs::exists(Target()));
  EXPECT_EQ(formatDuration(std::chrono::seconds(60)), "1m0s");
  EXPECT_EQ(formatDuration(kInstallerOverallLimit), "4h0m0s");
}

TEST_F(SoftwareDownloadTest, NamesTheInstallerFileFromItsAddress) {
  EXPECT_EQ(*installerFileNameFromURL("https://h/download/setup.exe?version=2#x"), "setup.exe");
  EXPECT_EQ(*installerFileNameFromURL("https://h/a/b%20c.msi"), "b c.msi");
  EXPECT_EQ(*installerFileNameFromURL("https://h/a/x%255Cy.exe"), "y.exe");
  EXPECT_EQ(installerFileNameFromURL("https://h/download/").error().message(),
            "installer URL \"https://h/download/\" has no file name");
  EXPECT_EQ(installerFileNameFromURL("https://h/get%25.exe").error().message(),
            "installer URL \"https://h/get%25.exe\" has a malformed file name: invalid URL "
            "escape \"%.e\"");
}

TEST_F(SoftwareDownloadTest, VerifiesHashesWithoutRegardToCase) {
  std::string digest = HexLower(Sha256("x"));
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE(verifyInstallerHash(digest, " " + upper + " "));
  EXPECT_EQ(verifyInstallerHash(digest, "").error().message(),
            "installer hash mismatch: downloaded " + digest + " but the manifest declares ");
}

TEST_F(SoftwareDownloadTest, DownloadsAPackageWithItsDependency) {
  Publish("Contoso.Runtime", "2.0");
  Publish("Contoso.App", "1.0",
          "  - PackageIdentifier: Contoso.Runtime\n    MinimumVersion: \"2.0\"\n");
  KnowLatest("Contoso.Runtime", "3.1");
  ASSERT_TRUE(DownloadSoftware(app_, " Contoso.App ", "Contoso App", "1.0 "));

  std::vector<Json> progress = events_.Named("software-download:progress");
  ASSERT_FALSE(progress.empty());
  std::vector<std::string> steps;
  for (const Json& event : progress) {
    EXPECT_EQ(event["packageId"], "Contoso.App");
    std::string step = event["status"].get<std::string>() + " " + event["progress"].dump();
    if (steps.empty() || steps.back() != step) steps.push_back(step);
  }
  std::vector<std::string> expected = {"fetching-manifest 0", "downloading 0",  "downloading 50",
                                       "verifying-hash 50",   "downloading 50", "downloading 100",
                                       "verifying-hash 100",  "completed 100"};
  EXPECT_EQ(steps, expected);

  std::vector<DownloadedSoftwareRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  const DownloadedSoftwareRecord& app = records[0];
  EXPECT_EQ(app.status, "completed");
  EXPECT_EQ(app.installerPath, "Contoso/App/1.0/Contoso.App-1.0.exe");
  EXPECT_EQ(app.installerHash, HexUpper(Sha256(std::string("installer of Contoso.App 1.0"))));
  EXPECT_EQ(app.sourceUrl,
            "https://github.com/microsoft/winget-pkgs/tree/master/manifests/c/Contoso/App/1.0/");
  ASSERT_TRUE(app.dependencies && app.dependencies->size() == 1);
  const DownloadedSoftwareRecord& runtime = (*app.dependencies)[0];
  EXPECT_EQ(runtime.version, "2.0");  // the declared minimum, exactly
  EXPECT_EQ(runtime.minimumVersion, "2.0");
  EXPECT_EQ(runtime.name, "Contoso.Runtime app");
  fs::path softwares = home_.root() / "Softwares";
  EXPECT_TRUE(fs::exists(softwares / "Contoso/Runtime/2.0/Contoso.Runtime-2.0.exe"));
  EXPECT_EQ(
      *platform::ReadFile(softwares / "Contoso/App/1.0/Contoso.App.installer.yaml"),
      Manifest("Contoso.App-1.0.exe", HexLower(Sha256(std::string("installer of Contoso.App 1.0"))),
               "  - PackageIdentifier: Contoso.Runtime\n    MinimumVersion: \"2.0\"\n"));
  EXPECT_TRUE(app_.software.activeSoftwareOperations.empty());

  EXPECT_EQ(DownloadSoftware(app_, "Contoso.App", "", "9.9").error().message(),
            "software package \"Contoso.App\" is already downloaded");
}

TEST_F(SoftwareDownloadTest, ReusesADependencyDownloadedBefore) {
  Publish("Fabrikam.Runtime", "1.0");
  Publish("Fabrikam.One", "1.0", "  - PackageIdentifier: Fabrikam.Runtime\n");
  Publish("Fabrikam.Two", "1.0", "  - PackageIdentifier: Fabrikam.Runtime\n");
  KnowLatest("Fabrikam.Runtime", "1.0");
  ASSERT_TRUE(DownloadSoftware(app_, "Fabrikam.One", "One", "1.0"));
  ASSERT_TRUE(DownloadSoftware(app_, "Fabrikam.Two", "Two", "1.0"));
  EXPECT_EQ(server_->Hits("/files/Fabrikam.Runtime-1.0.exe"), 1);
  std::vector<DownloadedSoftwareRecord> records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].status, "completed");
  ASSERT_TRUE(records[1].dependencies);
  EXPECT_EQ((*records[1].dependencies)[0].installerPath,
            "Fabrikam/Runtime/1.0/Fabrikam.Runtime-1.0.exe");
}

TEST_F(SoftwareDownloadTest, AWrongHashFailsTheDownloadAndDeletesTheInstaller) {
  Publish("Wrong.Lib", "1.0", "", std::string(64, 'a'));
  Publish("Wrong.App", "1.0", "  - PackageIdentifier: Wrong.Lib\n    MinimumVersion: 1.0\n");
  ASSERT_TRUE(DownloadSoftware(app_, "Wrong.App", "Wrong", "1.0"));
  std::string mismatch = "dependency \"Wrong.Lib\": installer hash mismatch: downloaded " +
                         HexLower(Sha256(std::string("installer of Wrong.Lib 1.0"))) +
                         " but the manifest declares " + std::string(64, 'a');
  std::vector<Json> progress = events_.Named("software-download:progress");
  EXPECT_EQ(
      progress.back(),
      (Json{
          {"packageId", "Wrong.App"}, {"status", "failed"}, {"progress", 0}, {"error", mismatch}}));
  std::vector<DownloadedSoftwareRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].status, "failed");
  EXPECT_EQ(records[0].error, mismatch);
  ASSERT_TRUE(records[0].dependencies && records[0].dependencies->size() == 1);
  EXPECT_EQ((*records[0].dependencies)[0].status, "failed");
  EXPECT_EQ((*records[0].dependencies)[0].error, mismatch);
  fs::path lib = home_.root() / "Softwares/Wrong/Lib/1.0";
  EXPECT_FALSE(fs::exists(lib / "Wrong.Lib-1.0.exe"));
  EXPECT_TRUE(fs::exists(lib / "Wrong.Lib.installer.yaml"));
}

TEST_F(SoftwareDownloadTest, GraphFailuresAreRecordedBeforeAnyInstallerIsFetched) {
  Publish("Graph.B", "2.0");
  Publish("Graph.B", "3.1");
  Publish("Graph.C", "1.0", "  - PackageIdentifier: Graph.B\n");
  Publish("Graph.A", "1.0",
          "  - PackageIdentifier: Graph.B\n    MinimumVersion: \"2.0\"\n"
          "  - PackageIdentifier: Graph.C\n");
  Publish("Cycle.A", "1.0", "  - PackageIdentifier: Cycle.B\n");
  Publish("Cycle.B", "1.0", "  - PackageIdentifier: Cycle.A\n");
  KnowLatest("Graph.B", "3.1");
  KnowLatest("Graph.C", "1.0");
  KnowLatest("Cycle.A", "1.0");
  KnowLatest("Cycle.B", "1.0");
  server_->Put("m/" + ManifestPath("Only.X86", "1.0"),
               "Installers:\n- Architecture: x86\n  InstallerUrl: https://h/a.exe\n"
               "- Architecture: x64\n  Scope: user\n  InstallerUrl: https://h/b.exe\n");
  struct Case {
    std::string id, error;
  } cases[] = {
      {"Graph.A",
       "dependency \"Graph.C\": dependency \"Graph.B\": dependency package \"Graph.B\" is "
       "requested at conflicting versions \"2.0\" and \"3.1\""},
      {"Cycle.A",
       "dependency \"Cycle.B\": dependency \"Cycle.A\": dependency cycle detected at package "
       "\"Cycle.A\""},
      {"Only.X86", "no x64 installer with machine or unknown scope found in the winget manifest"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(DownloadSoftware(app_, c.id, c.id, "1.0"));
    EXPECT_EQ(events_.Named("software-download:progress").back()["error"], c.error);
  }
  EXPECT_EQ(server_->Hits("/files/Graph.B-2.0.exe"), 0);
  EXPECT_TRUE(app_.software.activeSoftwareOperations.empty());
}

// A chain deeper than the depth limit, and a package with more dependencies than the graph may
// hold: both end before any installer is fetched.
TEST_F(SoftwareDownloadTest, TheGraphStopsAtItsDepthAndSizeLimits) {
  const int chain = kMaxDependencyDepth + 4;
  for (int i = 0; i < chain; ++i) {
    std::string next = fmt::format("Deep.P{}", i + 1);
    Publish(fmt::format("Deep.P{}", i), "1.0",
            i + 1 < chain ? "  - PackageIdentifier: " + next + "\n" : "");
    KnowLatest(next, "1.0");
  }
  std::string wideDeps;
  for (size_t i = 0; i < kMaxDownloadGraphNodes; ++i) {
    std::string id = fmt::format("Wide.P{}", i);
    Publish(id, "1.0");
    KnowLatest(id, "1.0");
    wideDeps += "  - PackageIdentifier: " + id + "\n";
  }
  Publish("Wide.Root", "1.0", wideDeps);

  struct Case {
    std::string id, error;
  } cases[] = {
      {"Deep.P0",
       fmt::format("dependency graph exceeds the maximum depth of {}", kMaxDependencyDepth)},
      {"Wide.Root",
       fmt::format("dependency graph exceeds the maximum of {} packages", kMaxDownloadGraphNodes)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(DownloadSoftware(app_, c.id, c.id, "1.0"));
    std::string error = events_.Named("software-download:progress").back()["error"];
    EXPECT_THAT(error, ::testing::HasSubstr(c.error));
  }
  EXPECT_EQ(server_->Hits("/files/Deep.P0-1.0.exe"), 0);
  EXPECT_EQ(server_->Hits("/files/Wide.P0-1.0.exe"), 0);
}

TEST_F(SoftwareDownloadTest, SharedDependenciesAreFetchedOnceAndOrderedFirst) {
  Publish("Share.B", "1.0");
  Publish("Share.C", "1.0", "  - PackageIdentifier: Share.B\n    MinimumVersion: \"1.0\"\n");
  Publish("Share.A", "1.0",
          "  - PackageIdentifier: Share.B\n    MinimumVersion: \"1.0\"\n"
          "  - PackageIdentifier: Share.C\n");
  KnowLatest("Share.C", "1.0");
  Result<std::unique_ptr<softwareDownloadGraph>> graph =
      resolveSoftwareDownloadGraph(app_, "Share.A", "A", "1.0", {});
  ASSERT_TRUE(graph) << graph.error().message();
  std::vector<std::string> order;
  for (const softwareDownloadNode* node : (*graph)->orderedNodes) order.push_back(node->packageID);
  EXPECT_EQ(order, (std::vector<std::string>{"Share.B", "Share.C", "Share.A"}));
  softwareDownloadNode* b = (*graph)->nodesByPackageID.at("Share.B").get();
  EXPECT_EQ((*graph)->root->dependencies[0], b);
  EXPECT_EQ((*graph)->nodesByPackageID.at("Share.C")->dependencies[0], b);
}

TEST_F(SoftwareDownloadTest, TheRequestChecksItsPairAndReservation) {
  EXPECT_EQ(DownloadSoftware(app_, "Contoso", "", "1.0").error().message(),
            "package \"Contoso\" with version \"1.0\" is not a valid winget package pair");
  ASSERT_TRUE(tryReserveSoftwareOperation(app_, "Busy.App"));
  EXPECT_EQ(DownloadSoftware(app_, "Busy.App", "", "1.0").error().message(),
            "Busy.App already has an active software operation");
}

}  // namespace
}  // namespace brevault

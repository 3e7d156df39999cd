// Manifest fetches, installer transfers and whole downloads against a loopback HTTPS server.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/app.h"
#include "common/crypto.h"
#include "platform/file_system.h"
#include "software/downloaded_records.h"
#include "software/software_download.h"
#include "software/software_download_client.h"
#include "software/software_download_graph.h"
#include "software/software_operations.h"
#include "software/software_removal.h"
#include "support/event_log.h"
#include "support/temp_dir.h"
#include "tls/loopback_https_server.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using testing::EventLog;
using testing::LoopbackHttpsServer;

// One server for every case: making the certificate and the TLS context is the slow part.
class SoftwareDownloadTest : public ::testing::Test {
 protected:
  // One server and one certificate folder are shared by the whole suite. They are created here and
  // deleted in TearDownTestSuite, the server before the folder its files live in.
  static void SetUpTestSuite() {
    certDir_ = new testing::TempDir();
    server_ = new LoopbackHttpsServer(certDir_->path());
  }
  static void TearDownTestSuite() {
    delete server_;
    delete certDir_;
  }
  // Each test gets a fresh App with the shared server's CA and a manifest base of /files/m/, so
  // the "m/..." entries that Publish stores are served as manifests. runInBackground runs the task
  // inline, so DownloadSoftware has finished, with events and records written, by the time it
  // returns.
  void SetUp() override {
    settings_.trustedCaFile = server_->certFile().string();
    settings_.manifestRawBase = server_->Url("/files/m/");
    settings_.idleReadLimit = std::chrono::milliseconds(200);
    app_.software.downloadSettings = settings_;
    app_.software.runInBackground = [](const std::function<void()>& task) { task(); };
  }

  Result<ReceivedInstaller> Receive(const std::string& url, InstallerTransferLimits limits = {}) {
    // The idle limit is always forced to 200ms, whatever the caller passes.
    limits.idle = std::chrono::milliseconds(200);
    return downloadInstallerFileWithLimits(
        settings_, url, Target(),
        [this](int64_t copied, int64_t total) {
          // Percent is copied*100/total. For example, 500 of 1000 bytes gives 50.
          percents_.push_back(copied * 100 / total);
          namedDuringTransfer_.push_back(platform::ReadFile(Target()).value_or("<none>"));
        },
        limits);
  }
  // Received and moved into place: the digest.
  Result<std::string> Transfer(const std::string& url, InstallerTransferLimits limits = {}) {
    // Transfer is Receive followed by Install. It returns the digest computed while the body was
    // being written.
    Result<ReceivedInstaller> received = Receive(url, limits);
    if (!received) return Fail(received.error());
    if (Status installed = received->Install(); !installed) return Fail(installed.error());
    return received->sha256();
  }
  // Lists only the direct entries of dir_, so a temporary file left beside setup.exe shows up as a
  // second name.
  std::vector<std::string> FilesBesideTarget() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  fs::path Target() const { return dir_.path() / "setup.exe"; }

  // Publishes a package version: its installer as /files/<id>-<version>.exe and its manifest.
  void Publish(const std::string& id, const std::string& version, const std::string& deps = "",
               const std::string& hash = "") {
    // The body is derived from id and version, so a test can recompute its hash. An empty hash
    // argument publishes the true SHA-256; any other value is published as given, to force a
    // mismatch.
    std::string body = "installer of " + id + " " + version;
    std::string file = id + "-" + version + ".exe";
    server_->Put(file, body);
    server_->Put("m/" + ManifestPath(id, version),
                 Manifest(file, hash.empty() ? HexLower(Sha256(body)) : hash, deps));
  }
  static std::string ManifestPath(const std::string& id, const std::string& version) {
    // For "Contoso.App" and "1.0" the path starts "c", the loop adds "/Contoso", and the return
    // gives "c/Contoso/App/1.0/Contoso.App.installer.yaml".
    std::string path(1, static_cast<char>(std::tolower(id[0])));
    size_t start = 0;
    for (size_t dot; (dot = id.find('.', start)) != std::string::npos; start = dot + 1) {
      path += "/" + id.substr(start, dot - start);
    }
    return path + "/" + id.substr(start) + "/" + version + "/" + id + ".installer.yaml";
  }
  std::string Manifest(const std::string& file, const std::string& hash, const std::string& deps) {
    return ManifestAt(server_->Url("/files/" + file), hash, deps);
  }
  static std::string ManifestAt(const std::string& url, const std::string& hash,
                                const std::string& deps) {
    // An x86 entry with an unusable URL and hash comes first, and the machine-scoped x64 entry
    // second. A download succeeds only if the x64 machine installer is chosen. The dependency
    // block is added only when deps is non-empty.
    return "PackageIdentifier: X\nInstallers:\n"
           "- Architecture: x86\n  InstallerUrl: https://wrong.invalid/x86.exe\n"
           "  InstallerSha256: 00\n"
           "- Architecture: x64\n  Scope: machine\n  InstallerUrl: " +
           url + "\n  InstallerSha256: " + hash + "\n" +
           (deps.empty() ? "" : "Dependencies:\n  PackageDependencies:\n" + deps) +
           "ManifestType: installer\n";
  }
  // Every file and folder below "Softwares" but the records, relative to it.
  std::vector<std::string> SoftwareFiles() {
    std::vector<std::string> found;
    fs::path softwares = home_.root() / "Softwares";
    // The error_code overload yields an empty list instead of throwing when Softwares does not
    // exist yet. The result is sorted so it can be compared as a whole.
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(softwares, ec)) {
      std::string relative = entry.path().lexically_relative(softwares).generic_string();
      if (relative != "downloaded.json") found.push_back(relative);
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  std::string LastError() {
    std::vector<Json> progress = events_.Named("software-download:progress");
    // Returns the error of the last progress event, or an empty string if there was no event at
    // all.
    return progress.empty() ? "" : progress.back()["error"].get<std::string>();
  }
  void KnowLatest(const std::string& id, const std::string& version) {
    // Supplies the version chosen for a package that is named only as a dependency. The dependency
    // test below shows that a declared MinimumVersion wins over it.
    app_.software.softwareDetailsCache[id] = {.id = id, .name = id + " app", .version = version};
  }
  std::vector<DownloadedSoftwareRecord> Records() { return *GetDownloadedSoftware(app_); }

  static testing::TempDir* certDir_;
  static LoopbackHttpsServer* server_;
  testing::TempDir dir_;
  testing::ScopedDataHome home_;
  SoftwareDownloadSettings settings_;
  std::vector<int64_t> percents_;
  std::vector<std::string> namedDuringTransfer_;  // what the final name held at each report
  EventLog events_;
  App app_;
};
// Static members are set in SetUpTestSuite and stay null until then.
testing::TempDir* SoftwareDownloadTest::certDir_ = nullptr;
LoopbackHttpsServer* SoftwareDownloadTest::server_ = nullptr;

TEST_F(SoftwareDownloadTest, FollowsRedirectsAndHashesWhileWriting) {
  std::string body(1000, 'z');
  server_->Put("big.exe", body);
  // Ten redirects are followed to the 1000-byte file. The digest must match the bytes written, and
  // the progress reports must rise without going back, ending at 100.
  Result<std::string> digest = Transfer(server_->Url("/hop/10/big.exe"));
  ASSERT_TRUE(digest) << digest.error().message();
  EXPECT_EQ(*digest, HexLower(Sha256(body)));
  EXPECT_EQ(*platform::ReadFile(Target()), body);
  ASSERT_FALSE(percents_.empty());
  EXPECT_EQ(percents_.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents_.begin(), percents_.end()));

  // Eleven redirects are one too many and fail as a transfer error.
  Result<std::string> tooMany = Transfer(server_->Url("/hop/11/big.exe"));
  ASSERT_FALSE(tooMany);
  EXPECT_TRUE(tooMany.error().message().starts_with("installer download failed: "))
      << tooMany.error().message();
}

// The body goes to a temporary file beside the installer's name; the name holds the old file
// until the new one is complete and installed, and a failed or unwanted transfer leaves it be.
TEST_F(SoftwareDownloadTest, TheInstallerTakesItsNameOnlyWhenInstalled) {
  // Prior content at the final name shows whether any transfer replaces it before Install.
  ASSERT_TRUE(platform::WriteFile(Target(), "previous"));
  std::string body(1000, 'q');
  server_->Put("next.exe", body);
  // The cases are a 404, a body cut off after 3 of 1000 bytes, and an undeclared 400-byte body
  // over the 100-byte maxBytes. Each one must leave the old file and no temporary beside it.
  const std::string failing[] = {server_->Url("/files/missing.exe"),
                                 server_->Url("/broken/setup.exe"), server_->Url("/endless/400")};
  for (const std::string& url : failing) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(Receive(url, {.maxBytes = 100}));
    EXPECT_EQ(*platform::ReadFile(Target()), "previous");
    EXPECT_EQ(FilesBesideTarget(), std::vector<std::string>{"setup.exe"});
  }
  {
    // A received but uninstalled transfer keeps its temporary file while the object lives, so two
    // names sit in the folder.
    Result<ReceivedInstaller> unwanted = Receive(server_->Url("/files/next.exe"));
    ASSERT_TRUE(unwanted) << unwanted.error().message();
    EXPECT_EQ(FilesBesideTarget().size(), 2u);
  }
  // Once the unwanted ReceivedInstaller has gone out of scope, its temporary file is gone too.
  EXPECT_EQ(FilesBesideTarget(), std::vector<std::string>{"setup.exe"});

  // Clears the reports from earlier transfers, so only this one's reports are checked.
  namedDuringTransfer_.clear();
  Result<ReceivedInstaller> received = Receive(server_->Url("/files/next.exe"));
  ASSERT_TRUE(received) << received.error().message();
  // The temporary file sits in the same folder as the final name, so Install only has to rename
  // within one folder.
  EXPECT_EQ(received->temporaryPath().parent_path(), dir_.path());
  EXPECT_EQ(*platform::ReadFile(received->temporaryPath()), body);
  EXPECT_EQ(*platform::ReadFile(Target()), "previous");
  ASSERT_FALSE(namedDuringTransfer_.empty());
  for (const std::string& named : namedDuringTransfer_) EXPECT_EQ(named, "previous");
  ASSERT_TRUE(received->Install());
  EXPECT_EQ(*platform::ReadFile(Target()), body);
  EXPECT_EQ(FilesBesideTarget(), std::vector<std::string>{"setup.exe"});
}

// All three fail before Target exists: a non-https scheme, a 404, and a declared length one byte
// over the limit.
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
  // settings_ is changed after SetUp copied it into app_. Transfer reads settings_ directly, so
  // the change applies here.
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
  // With no declared length the size is only known by counting. The reader stops once it holds
  // more than the 10-byte limit and reports the limit plus one as the lower bound.
  Result<std::string> digest = Transfer(server_->Url("/endless/400"), {.maxBytes = 10});
  ASSERT_FALSE(digest);
  EXPECT_EQ(digest.error().message(),
            "installer exceeds the maximum allowed size: downloaded at least 11 bytes, limit is "
            "10 bytes");
  EXPECT_FALSE(fs::exists(Target()));
}

TEST_F(SoftwareDownloadTest, GivesUpOnAStalledBody) {
  // /stall sends 3 bytes and then nothing, so the 200ms idle limit ends the transfer. Release
  // afterwards frees the server thread still waiting in the handler.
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
  // The query and fragment are dropped. The expected results show the name is decoded twice:
  // "x%255Cy.exe" becomes "x%5Cy.exe" and then "x\y.exe", leaving "y.exe", while "get%25.exe"
  // becomes "get%.exe", whose "%.e" is no valid escape.
  EXPECT_EQ(*installerFileNameFromURL("https://h/download/setup.exe?version=2#x"), "setup.exe");
  EXPECT_EQ(*installerFileNameFromURL("https://h/a/b%20c.msi"), "b c.msi");
  EXPECT_EQ(*installerFileNameFromURL("https://h/a/x%255Cy.exe"), "y.exe");
  EXPECT_EQ(installerFileNameFromURL("https://h/download/").error().message(),
            "installer URL \"https://h/download/\" has no file name");
  EXPECT_EQ(installerFileNameFromURL("https://h/get%25.exe").error().message(),
            "installer URL \"https://h/get%25.exe\" has a malformed file name: invalid URL "
            "escape \"%.e\"");
  // "C%3A" decodes to a drive prefix, and only the part after it is kept. A "?" in the name is
  // refused instead.
  EXPECT_EQ(*installerFileNameFromURL("https://h/d/C%3Asetup.exe"), "setup.exe");
  EXPECT_EQ(installerFileNameFromURL("https://h/what%3F.exe").error().message(),
            "installer URL \"https://h/what%3F.exe\" has a file name that Windows media cannot "
            "hold: \"what?.exe\"");
}

TEST_F(SoftwareDownloadTest, VerifiesHashesWithoutRegardToCase) {
  std::string digest = HexLower(Sha256("x"));
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // Case and surrounding spaces in the declared hash are ignored. An empty declaration fails, with
  // nothing after "declares".
  EXPECT_TRUE(verifyInstallerHash(digest, " " + upper + " "));
  EXPECT_EQ(verifyInstallerHash(digest, "").error().message(),
            "installer hash mismatch: downloaded " + digest + " but the manifest declares ");
}

TEST_F(SoftwareDownloadTest, DownloadsAPackageWithItsDependency) {
  // The app needs the runtime at minimum 2.0 while the latest known is 3.1. The download must take
  // exactly 2.0. The spaces around the id and version are trimmed.
  Publish("Contoso.Runtime", "2.0");
  Publish("Contoso.App", "1.0",
          "  - PackageIdentifier: Contoso.Runtime\n    MinimumVersion: \"2.0\"\n");
  KnowLatest("Contoso.Runtime", "3.1");
  ASSERT_TRUE(DownloadSoftware(app_, " Contoso.App ", "Contoso App", "1.0 "));

  std::vector<Json> progress = events_.Named("software-download:progress");
  ASSERT_FALSE(progress.empty());
  std::vector<std::string> steps;
  // Consecutive repeats are collapsed. The dependency fills 0 to 50 and the app 50 to 100, so each
  // of the two installers counts for half.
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
  // installerPath is relative to Softwares. installerHash is kept in upper case while the manifest
  // declares lower case.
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
  // The manifest is stored as served, next to its installer.
  EXPECT_EQ(
      *platform::ReadFile(softwares / "Contoso/App/1.0/Contoso.App.installer.yaml"),
      Manifest("Contoso.App-1.0.exe", HexLower(Sha256(std::string("installer of Contoso.App 1.0"))),
               "  - PackageIdentifier: Contoso.Runtime\n    MinimumVersion: \"2.0\"\n"));
  EXPECT_TRUE(app_.software.activeSoftwareOperations.empty());

  // A second download of the same package is refused, whatever version is asked for.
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
  // The second package finds the runtime the first one downloaded and does not fetch it again.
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
  // DownloadSoftware only reports whether the operation started. The dependency's failure shows in
  // the last event and the record, prefixed with the dependency's id.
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
  // The rejected installer is deleted, while its manifest stays in the package folder.
  EXPECT_FALSE(fs::exists(lib / "Wrong.Lib-1.0.exe"));
  EXPECT_TRUE(fs::exists(lib / "Wrong.Lib.installer.yaml"));
}

// Vc.Game needs Vc.Redist 14.0, nested in its record; Vc.Redist 14.40 is downloaded on its own
// and deleted again. The installer Vc.Game needs stays, and a later download that needs it uses
// it, or fetches it again once it is gone all the same.
TEST_F(SoftwareDownloadTest, AnInstallerOtherDownloadsNeedOutlivesItsPackagesRemoval) {
  const std::string needsRedist =
      "  - PackageIdentifier: Vc.Redist\n    MinimumVersion: \"14.0\"\n";
  Publish("Vc.Redist", "14.0");
  Publish("Vc.Redist", "14.40");
  Publish("Vc.Game", "1.0", needsRedist);
  Publish("Vc.Editor", "1.0", needsRedist);
  Publish("Vc.Viewer", "1.0", needsRedist);
  ASSERT_TRUE(DownloadSoftware(app_, "Vc.Game", "Game", "1.0"));
  // 14.40 gets its own record, and deleting that record removes its folder. The 14.0 installer
  // survives because Vc.Game's record nests it.
  ASSERT_TRUE(DownloadSoftware(app_, "Vc.Redist", "Redist", "14.40"));
  ASSERT_TRUE(DeleteDownloadedSoftware(app_, "Vc.Redist"));

  fs::path redist = home_.root() / "Softwares/Vc/Redist";
  EXPECT_TRUE(fs::exists(redist / "14.0/Vc.Redist-14.0.exe"));
  EXPECT_FALSE(fs::exists(redist / "14.40"));
  std::vector<DownloadedSoftwareRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].packageId, "Vc.Game");

  ASSERT_TRUE(DownloadSoftware(app_, "Vc.Editor", "Editor", "1.0"));
  // Vc.Editor reuses the 14.0 installer that is still on disk: still one hit.
  EXPECT_EQ(server_->Hits("/files/Vc.Redist-14.0.exe"), 1);

  // With the file gone but still named in a record, Vc.Viewer fetches it again, for a second hit.
  fs::remove(redist / "14.0/Vc.Redist-14.0.exe");
  ASSERT_TRUE(DownloadSoftware(app_, "Vc.Viewer", "Viewer", "1.0"));
  EXPECT_EQ(server_->Hits("/files/Vc.Redist-14.0.exe"), 2);
  EXPECT_EQ(platform::ReadFile(redist / "14.0/Vc.Redist-14.0.exe").value_or(""),
            "installer of Vc.Redist 14.0");
  EXPECT_EQ(Records().back().status, "completed");
}

// Shared.Lib 1.0 came with Shared.App. Downloading Shared.Lib itself again, from a manifest whose
// hash does not match and from a server that breaks off, fails without touching its installer.
TEST_F(SoftwareDownloadTest, AFailedDownloadLeavesTheInstallerItFoundInPlace) {
  Publish("Shared.Lib", "1.0");
  Publish("Shared.App", "1.0", "  - PackageIdentifier: Shared.Lib\n    MinimumVersion: 1.0\n");
  ASSERT_TRUE(DownloadSoftware(app_, "Shared.App", "App", "1.0"));
  fs::path folder = home_.root() / "Softwares/Shared/Lib/1.0";
  const std::string installed = "installer of Shared.Lib 1.0";
  const std::string digest = HexLower(Sha256(installed));
  struct Case {
    std::string url, hash, error;
  } cases[] = {
      {server_->Url("/files/Shared.Lib-1.0.exe"), std::string(64, 'b'),
       "installer hash mismatch: downloaded " + digest + " but the manifest declares " +
           std::string(64, 'b')},
      {server_->Url("/broken/Shared.Lib-1.0.exe"), digest, "installer download failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The same id and version are served from a new manifest in each case: first a hash that
    // cannot match, then an address that breaks off after 3 bytes.
    server_->Put("m/" + ManifestPath("Shared.Lib", "1.0"), ManifestAt(c.url, c.hash, ""));
    ASSERT_TRUE(DownloadSoftware(app_, "Shared.Lib", "Lib", "1.0"));
    EXPECT_THAT(LastError(), ::testing::StartsWith(c.error));
    // Neither failure touches the installer Shared.App brought, and neither leaves extra files.
    EXPECT_EQ(platform::ReadFile(folder / "Shared.Lib-1.0.exe").value_or(""), installed);
    EXPECT_EQ(
        SoftwareFiles(),
        (std::vector<std::string>{
            "Shared", "Shared/App", "Shared/App/1.0", "Shared/App/1.0/Shared.App-1.0.exe",
            "Shared/App/1.0/Shared.App.installer.yaml", "Shared/Lib", "Shared/Lib/1.0",
            "Shared/Lib/1.0/Shared.Lib-1.0.exe", "Shared/Lib/1.0/Shared.Lib.installer.yaml"}));
  }
  // Shared.App's record, the first, stays completed after both failed attempts.
  EXPECT_EQ(Records()[0].status, "completed");
}

// Whatever a download accepts can be listed, opened and deleted again; what cannot be stored on
// Windows media is refused before anything is written.
TEST_F(SoftwareDownloadTest, NamesAreRefusedUpFrontOrMakeTheWholeRoundTrip) {
  const std::string cantStore = " cannot be stored in the software downloads folder: ";
  struct Case {
    std::string id, version, file;  // file: the installer's address path below /files/
    std::string refused;            // empty: the round trip succeeds
    // With refused set, true means DownloadSoftware itself returns the error. False means it
    // starts, and the failure appears in the event and the record. An empty refused means the
    // round trip must succeed.
    bool refusedAtOnce = true;
  } cases[] = {
      {"Odd.A:b", "1.0", "",
       "package \"Odd.A:b\" with version \"1.0\"" + cantStore + "\"A:b\" holds a colon"},
      {"Odd.Colon", "1:0", "",
       "package \"Odd.Colon\" with version \"1:0\"" + cantStore + "\"1:0\" holds a colon"},
      {"CON.App", "1.0", "",
       "package \"CON.App\" with version \"1.0\"" + cantStore +
           "\"CON\" is a reserved device name"},
      {"Odd.Device", "con", "",
       "package \"Odd.Device\" with version \"con\"" + cantStore +
           "\"con\" is a reserved device name"},
      {std::string("Odd.Nul\0", 8), "1.0", "",
       "package \"Odd.Nul\\x00\" with version \"1.0\"" + cantStore +
           "the identifier holds a control character"},
      {"Odd.Li\nne", "1.0", "",
       "package \"Odd.Li\\nne\" with version \"1.0\"" + cantStore +
           "the identifier holds a control character"},
      {"Odd.NulVersion", std::string("1.0\0", 4), "",
       "package \"Odd.NulVersion\" with version \"1.0\\x00\" is not a valid winget package "
       "pair"},
      {"Odd.LineVersion", "1\n0", "",
       "package \"Odd.LineVersion\" with version \"1\\n0\" is not a valid winget package pair"},
      {"Odd.NulFile", "1.0", "set%00up.exe",
       "installer URL " + Quote(server_->Url("/files/set%00up.exe")) +
           " has a file name that Windows media cannot hold: \"set\\x00up.exe\"",
       false},
      {"Odd.LineFile", "1.0", "set%0Aup.exe",
       "installer URL " + Quote(server_->Url("/files/set%0Aup.exe")) +
           " has a file name that Windows media cannot hold: \"set\\nup.exe\"",
       false},
      {"Odd.DeviceFile", "1.0", "CON.exe",
       "installer URL " + Quote(server_->Url("/files/CON.exe")) +
           " has a file name that Windows media cannot hold: \"CON.exe\"",
       false},
      {"Odd.ColonDep", "1.0", "Odd.ColonDep.exe",
       "dependency \"Odd.D:ep\": package \"Odd.D:ep\" with version \"1.0\"" + cantStore +
           "\"D:ep\" holds a colon",
       false},
      {"Odd.ColonFile", "1.0", "x%3Asetup.exe", ""},
      {"Odd.Plain", "1.0", "Odd.Plain.exe", ""},
  };
  // Lets Odd.ColonDep resolve its dependency's version, so the refusal comes from the colon in the
  // name.
  KnowLatest("Odd.D:ep", "1.0");
  // Folders above a package folder are never removed; this one is there from the start.
  ASSERT_TRUE(platform::MakeDirs(home_.root() / "Softwares/Odd"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " " + c.version + " " + c.file);
    std::string body = "installer of " + c.id;
    // The Odd.ColonFile address x%3Asetup.exe is served under its decoded name, so the body is
    // stored under that name as well as under c.file.
    server_->Put("x:setup.exe", body);
    server_->Put(c.file, body);
    server_->Put("m/" + ManifestPath(c.id, c.version),
                 ManifestAt(server_->Url("/files/" + c.file), HexLower(Sha256(body)),
                            c.id == "Odd.ColonDep" ? "  - PackageIdentifier: Odd.D:ep\n"
                                                     "    MinimumVersion: \"1.0\"\n"
                                                   : ""));
    // Whatever each case writes must be gone again after it fails or is deleted.
    std::vector<std::string> before = SoftwareFiles();
    Status started = DownloadSoftware(app_, c.id, c.id, c.version);
    if (!c.refused.empty() && c.refusedAtOnce) {
      ASSERT_FALSE(started);
      EXPECT_EQ(started.error().message(), c.refused);
      EXPECT_EQ(SoftwareFiles(), before);
      continue;
    }
    ASSERT_TRUE(started) << started.error().message();
    std::vector<DownloadedSoftwareRecord> records = Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().packageId, c.id);
    if (!c.refused.empty()) {
      EXPECT_EQ(LastError(), c.refused);
      EXPECT_EQ(SoftwareFiles(), before);
      EXPECT_EQ(records.back().status, "failed");
    } else {
      EXPECT_EQ(records.back().status, "completed") << records.back().error;
      // The only expected error is the one from the uninitialized test App, not a naming error.
      EXPECT_EQ(OpenDownloadedSoftwareLocation(app_, c.id).error().message(),
                "application is not initialized");
    }
    // Failed records are deleted too, and deleting must empty the records and restore the
    // snapshot.
    ASSERT_TRUE(DeleteDownloadedSoftware(app_, c.id));
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(SoftwareFiles(), before);
  }
}

TEST_F(SoftwareDownloadTest, GraphFailuresAreRecordedBeforeAnyInstallerIsFetched) {
  Publish("Graph.B", "2.0");
  Publish("Graph.B", "3.1");
  Publish("Graph.C", "1.0", "  - PackageIdentifier: Graph.B\n");
  // Graph.A needs Graph.B at 2.0, and through Graph.C also at the latest known 3.1, which is a
  // conflict. Cycle.A and Cycle.B need each other. Only.X86 has an x64 installer only with user
  // scope.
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
    // Each case starts and then fails in graph resolution. The error names the chain of
    // dependencies that led to the failing package.
    ASSERT_TRUE(DownloadSoftware(app_, c.id, c.id, "1.0"));
    EXPECT_EQ(events_.Named("software-download:progress").back()["error"], c.error);
  }
  // Graph.A's conflict is found before its Graph.B 2.0 installer could be fetched.
  EXPECT_EQ(server_->Hits("/files/Graph.B-2.0.exe"), 0);
  EXPECT_TRUE(app_.software.activeSoftwareOperations.empty());
}

// A chain deeper than the depth limit, and a package with more dependencies than the graph may
// hold: both end before any installer is fetched.
TEST_F(SoftwareDownloadTest, TheGraphStopsAtItsDepthAndSizeLimits) {
  // Each Deep.P<i> depends on the next, and the last one has none. The chain is four packages
  // longer than the depth limit allows.
  const int chain = kMaxDependencyDepth + 4;
  for (int i = 0; i < chain; ++i) {
    std::string next = fmt::format("Deep.P{}", i + 1);
    Publish(fmt::format("Deep.P{}", i), "1.0",
            i + 1 < chain ? "  - PackageIdentifier: " + next + "\n" : "");
    KnowLatest(next, "1.0");
  }
  std::string wideDeps;
  // Wide.Root's dependencies alone fill the node limit, so the root makes one package too many.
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
  // The graph is resolved directly, without downloading. Share.B is reached from both Share.A and
  // Share.C.
  Result<std::unique_ptr<softwareDownloadGraph>> graph =
      resolveSoftwareDownloadGraph(app_, "Share.A", "A", "1.0", {});
  ASSERT_TRUE(graph) << graph.error().message();
  std::vector<std::string> order;
  for (const softwareDownloadNode* node : (*graph)->orderedNodes) order.push_back(node->packageID);
  // Dependencies come before the packages that need them, and the shared Share.B appears once.
  EXPECT_EQ(order, (std::vector<std::string>{"Share.B", "Share.C", "Share.A"}));
  softwareDownloadNode* b = (*graph)->nodesByPackageID.at("Share.B").get();
  // Both dependents point at the same node object, so it is fetched only once.
  EXPECT_EQ((*graph)->root->dependencies[0], b);
  EXPECT_EQ((*graph)->nodesByPackageID.at("Share.C")->dependencies[0], b);
}

TEST_F(SoftwareDownloadTest, TheRequestChecksItsPairAndReservation) {
  // An id without a dot is not a valid pair.
  EXPECT_EQ(DownloadSoftware(app_, "Contoso", "", "1.0").error().message(),
            "package \"Contoso\" with version \"1.0\" is not a valid winget package pair");
  // While a reservation is held for a package, a download of that package is refused.
  ASSERT_TRUE(tryReserveSoftwareOperation(app_, "Busy.App"));
  EXPECT_EQ(DownloadSoftware(app_, "Busy.App", "", "1.0").error().message(),
            "Busy.App already has an active software operation");
}

}  // namespace
}  // namespace brevault

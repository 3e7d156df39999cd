// Update injection and stale-mount cleanup against the fake DISM (tests/fixtures/fake-dism) and
// a real four-image install.wim made with wimlib-imagex.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <future>
#include <mutex>

#include "app/app.h"
#include "app/events.h"
#include "common/json.h"
#include "image/dism_runner.h"
#include "image/injection_record.h"
#include "image/msu_injection.h"
#include "platform/admin.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

using testing::ScopedDataHome;
using testing::TempDir;
using Calls = std::vector<std::vector<std::string>>;

// Drives update injection and stale-mount cleanup through a fake dism found first on PATH. The
// fake reads its mounts and rules from a scenario JSON file and writes back each call it receives
// and the mounts it leaves. The ImageMsu fixture copies a four-image install.wim into the data
// home, builds that WIM once per process with RunTool and wimlib-imagex, and swaps emitEvent for a
// recorder. Tests then compare the recorded DISM calls, the log and progress events, the mount
// folders and the injection record. Each test writes its scenario before acting, since the fake
// reads it on every call.
Status RunTool(const std::vector<std::string>& argv) {
  platform::RunOptions options;
  // argv must hold at least the program name; the first element is run and the rest become its
  // arguments.
  options.command = {argv[0], {argv.begin() + 1, argv.end()}};
  return platform::CheckRun(platform::RunProcess(options), "");
}

// Four small images, built once per test process.
const fs::path& FourImageWim() {
  // Static, so the folder and the WIM in it live for the whole test process; each test copies the
  // WIM rather than changing it.
  static TempDir folder;
  static fs::path wim = [] {
    fs::path content = folder.path() / "content";
    fs::path path = folder.path() / "install.wim";
    EXPECT_TRUE(platform::MakeDirs(content / "Windows" / "System32"));
    EXPECT_TRUE(platform::WriteFile(content / "Windows" / "System32" / "config.txt", "windows\n"));
    const char* names[] = {"Windows 11 Home", "Windows 11 Education", "Windows 11 Pro",
                           "Windows 11 Pro N"};
    for (const char* name : names) {
      // The first name creates the WIM and each later name appends to it, giving indices 1 to 4 in
      // array order.
      std::string mode = name == names[0] ? "capture" : "append";
      Status made = RunTool({"wimlib-imagex", mode, content.string(), path.string(), name});
      EXPECT_TRUE(made) << made.error().message();
    }
    return path;
  }();
  return wim;
}

class ImageMsu : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPath_ = std::getenv("PATH");
    savedEmit_ = emitEvent;
    savedAdmin_ = platform::isUserAnAdmin;
    // Makes the code under test see an administrator.
    platform::isUserAnAdmin = [] { return true; };
    // The recorder appends under eventsMu_, which Payloads also takes, so events from another
    // thread cannot race the reads.
    emitEvent = [this](App*, std::string_view name, const Json& payload) {
      {
        std::lock_guard lock(eventsMu_);
        events_.emplace_back(std::string(name), payload);
      }
      // Called outside the lock, so a hook that waits on work which itself emits events does not
      // block on eventsMu_.
      if (onEvent_) onEvent_(name, payload);
    };

    fs::path bin = scratch_.path() / "bin";
    ASSERT_TRUE(platform::MakeDirs(bin));
    // Prepending bin to PATH makes "dism" resolve to the fixture script.
    fs::create_symlink(fs::path(BREVAULT_SOURCE_DIR) / "tests/fixtures/fake-dism", bin / "dism");
    setenv("PATH", (bin.string() + ":" + savedPath_).c_str(), 1);
    scenario_ = scratch_.path() / "scenario.json";
    setenv("FAKE_DISM_SCENARIO", scenario_.c_str(), 1);
    // An empty object means no mounts and no rules, so every test starts from a clean DISM state.
    WriteScenario(Json::object());

    // The WIM goes where the workspace keeps it, under iso/sources in the data home.
    wim_ = home_.root() / "iso" / "sources" / "install.wim";
    ASSERT_TRUE(platform::MakeDirs(wim_.parent_path()));
    fs::copy_file(FourImageWim(), wim_);
    package_ = scratch_.path() / "windows11.0-kb5034123-x64.msu";
    ASSERT_TRUE(platform::WriteFile(package_, "cumulative update"));
  }

  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    unsetenv("FAKE_DISM_SCENARIO");
    emitEvent = savedEmit_;
    platform::isUserAnAdmin = savedAdmin_;
  }

  void WriteScenario(const Json& scenario) {
    ASSERT_TRUE(platform::WriteFile(scenario_, WriteJson(scenario)));
  }
  Json Scenario() const { return *ParseJson(*platform::ReadFile(scenario_)); }
  Calls DismCalls() const {
    Json scenario = Scenario();
    // Calls is absent until the fake has run at least once, which reads as no calls.
    return scenario.contains("calls") ? scenario["calls"].get<Calls>() : Calls{};
  }
  Json Mounts() const { return Scenario().value("mounts", Json::array()); }

  std::vector<std::string> Payloads(std::string_view event, const char* key) {
    std::lock_guard lock(eventsMu_);
    std::vector<std::string> values;
    for (const auto& [name, payload] : events_) {
      // dump() gives JSON text, so strings keep their quotes and numbers come out as digits for
      // stoi.
      if (name == event) values.push_back(payload[key].dump());
    }
    return values;
  }
  std::vector<std::string> Logs() {
    std::vector<std::string> lines;
    for (const std::string& line : Payloads("msu-inject:log", "line")) {
      // Parses the quoted JSON text back into the plain log line.
      lines.push_back(Json::parse(line).get<std::string>());
    }
    return lines;
  }
  std::vector<int> Percents() {
    std::vector<int> percents;
    for (const std::string& value : Payloads("msu-inject:progress", "percent")) {
      percents.push_back(std::stoi(value));
    }
    return percents;
  }
  bool Logged(std::string_view line) {
    auto lines = Logs();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // A folder DISM reports as a mount, with an image's content in it.
  fs::path MountFolder(const char* name) {
    fs::path dir = scratch_.path() / name;
    EXPECT_TRUE(platform::MakeDirs(dir / "Windows"));
    EXPECT_TRUE(platform::WriteFile(dir / "Windows" / "explorer.exe", "x"));
    return dir;
  }
  static Json Mount(const fs::path& dir, std::string imageFile, const char* status) {
    return Json{
        {"mountDir", dir.string()}, {"imageFile", imageFile}, {"index", 1}, {"status", status}};
  }
  // The mount entries built from this differ from wim_ only in case, which shows that matching
  // mounts to the workspace WIM ignores case.
  std::string UpperWim() const {
    std::string upper = wim_.string();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }

  Status Clean(std::vector<std::string>& log) {
    return CleanStaleDismMounts(
        app_, wim_, [&log](std::string_view line) { log.emplace_back(line); }, RunDismCaptured);
  }
  std::string Inject() {
    Status injected = InjectMsu(app_, package_.string());
    // An empty string means the injection succeeded; otherwise the caller compares the error text.
    return injected ? "" : injected.error().message();
  }
  std::string RecordState() {
    auto record = LoadMsuInjectionRecord();
    if (!record) return "error: " + record.error().message();
    // "none" means no record exists; an unreadable record gives its error with an "error: "
    // prefix.
    return record->has_value() ? (*record)->state : "none";
  }

  // The inventory query exactly as the fake records it; it appears before cleanup and again to
  // verify it.
  static std::vector<std::string> Q() { return {"/English", "/Get-MountedImageInfo"}; }
  static std::vector<std::string> Discard(const fs::path& dir) {
    return {"/English", "/Unmount-Image", "/MountDir:" + dir.string(), "/Discard"};
  }

  TempDir scratch_;
  ScopedDataHome home_;
  App app_;
  fs::path scenario_;
  fs::path wim_;
  fs::path package_;
  std::string savedPath_;
  EmitFunction savedEmit_;
  std::function<bool()> savedAdmin_;
  std::mutex eventsMu_;
  std::vector<std::pair<std::string, Json>> events_;
  std::function<void(std::string_view, const Json&)> onEvent_;
};

// --- stale mounts --------------------------------------------------------------------------------

TEST_F(ImageMsu, NoMountsMeansOneQueryAndTwoLines) {
  std::vector<std::string> log;
  ASSERT_TRUE(Clean(log));
  EXPECT_EQ(log,
            (std::vector<std::string>{"Cleaning stale DISM mounts...", "No stale mounts found."}));
  // One query, and nothing to discard or verify.
  EXPECT_EQ(DismCalls(), Calls{Q()});
}

TEST_F(ImageMsu, DiscardsOnlyMountsOfTheWorkspaceWim) {
  fs::path ours = MountFolder("ours");
  fs::path other = MountFolder("other");
  // Only the mount whose image file names the workspace WIM, here in upper case, is discarded.
  WriteScenario({{"mounts", {Mount(ours, UpperWim(), "Ok"), Mount(other, "/x/other.wim", "Ok")}}});
  std::vector<std::string> log;
  ASSERT_TRUE(Clean(log));
  // Discarding is followed by a second query that confirms the mount is gone.
  EXPECT_EQ(DismCalls(), (Calls{Q(), Discard(ours), Q()}));
  EXPECT_FALSE(platform::Lstat(ours));
  EXPECT_TRUE(platform::Lstat(other / "Windows" / "explorer.exe"));
  EXPECT_EQ(log.back(), "Stale DISM mount cleanup complete.");
  EXPECT_EQ(log[1], "Discarding stale DISM mount at " + ours.string());
  // The other WIM's mount is still listed by the fake after cleanup.
  ASSERT_EQ(Mounts().size(), 1u);
}

TEST_F(ImageMsu, FoldersOfKilledInjectionsGoUnlessDismStillMountsThere) {
  // Points the temporary folder at scratch so cleanup searches the folders made below.
  testing::ScopedEnv temp("TMPDIR", scratch_.path().c_str());
  const std::string prefix(kDismMountDirPrefix);
  // Mount folders are named prefix, owner process id, dash and a number; only folders of a process
  // that has ended may go.
  const std::string ended = std::to_string(testing::EndedProcessId());
  fs::path neverMounted = scratch_.path() / (prefix + ended + "-1");
  fs::path stillMounted = scratch_.path() / (prefix + ended + "-2");
  fs::path running = scratch_.path() / (prefix + std::to_string(getpid()) + "-3");
  for (const fs::path& folder : {neverMounted, stillMounted, running}) {
    ASSERT_TRUE(platform::MakeDirs(folder / "Windows"));
  }
  WriteScenario({{"mounts", {Mount(stillMounted, "/x/other.wim", "Ok")}}});
  std::vector<std::string> log;
  ASSERT_TRUE(Clean(log));
  EXPECT_FALSE(platform::Lstat(neverMounted));
  EXPECT_TRUE(platform::Lstat(stillMounted / "Windows"));
  // The current process still runs, so its folder stays even though DISM does not list it.
  EXPECT_TRUE(platform::Lstat(running / "Windows"));
}

TEST_F(ImageMsu, NeedsRemountIsRemountedThenDiscardedUnlessTheRemountFails) {
  fs::path dir = MountFolder("stale");
  const std::vector<std::string> remount{"/English", "/Remount-Wim", "/MountDir:" + dir.string()};
  // The lower-case status here and "Needs Remount" below both trigger a remount, so the status is
  // matched without regard to case.
  WriteScenario({{"mounts", {Mount(dir, wim_.string(), "needs remount")}}});
  std::vector<std::string> log;
  ASSERT_TRUE(Clean(log));
  EXPECT_EQ(DismCalls(), (Calls{Q(), remount, Discard(dir), Q()}));
  EXPECT_FALSE(platform::Lstat(dir));

  dir = MountFolder("stale");
  WriteScenario(
      {{"mounts", {Mount(dir, wim_.string(), "Needs Remount")}},
       {"rules",
        {{{"command", "/Remount-Wim"},
          {"exit", 23},
          {"stdout",
           "Error: 0xc1420117\r\n\r\nThe directory could not be completely unmounted.\r\n"}}}}});
  log.clear();
  Status cleaned = Clean(log);
  ASSERT_FALSE(cleaned);
  EXPECT_TRUE(cleaned.error().message().starts_with("failed to remount stale DISM mount at " +
                                                    dir.string() +
                                                    ": exit status 23\nDISM output:\n"));
  EXPECT_NE(cleaned.error().message().find("could not be completely unmounted"), std::string::npos);
  // A failed remount stops the cleanup for that mount, and its folder keeps its content.
  EXPECT_EQ(DismCalls(), (Calls{Q(), remount}));  // neither discarded nor verified
  EXPECT_TRUE(platform::Lstat(dir / "Windows" / "explorer.exe"));
}

TEST_F(ImageMsu, InvalidMountsGetOneCleanupWimAfterTheOthers) {
  fs::path invalid = MountFolder("invalid");
  fs::path ok = MountFolder("ok");
  WriteScenario(
      {{"mounts", {Mount(invalid, wim_.string(), "Invalid"), Mount(ok, wim_.string(), "Ok")}}});
  std::vector<std::string> log;
  ASSERT_TRUE(Clean(log));
  // Invalid mounts are logged first but cleaned by one Cleanup-Wim after every other mount has
  // been discarded.
  EXPECT_EQ(DismCalls(), (Calls{Q(), Discard(ok), {"/English", "/Cleanup-Wim"}, Q()}));
  EXPECT_FALSE(platform::Lstat(invalid));
  EXPECT_FALSE(platform::Lstat(ok));
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Cleaning stale DISM mounts...",
                     "Cleaning invalid DISM mount at " + invalid.string(),
                     "Discarding stale DISM mount at " + ok.string(),
                     "Cleaning corrupted DISM mount resources...",
                     "Stale DISM mount cleanup complete.",
                 }));
}

TEST_F(ImageMsu, AnUnavailableInventoryIsRepairedOnceOtherQueryFailuresStop) {
  const char* rpc = "Error: 0x800706BA\r\n\r\nThe RPC server is unavailable.\r\n";
  fs::path dir = MountFolder("left");
  WriteScenario(
      {{"mounts", {Mount(dir, wim_.string(), "Ok")}},
       {"rules",
        {{{"command", "/Get-MountedImageInfo"}, {"times", 1}, {"exit", 186}, {"stdout", rpc}}}}});
  std::vector<std::string> log;
  ASSERT_TRUE(Clean(log));
  // Repair, a fresh query, then the usual discard and verify.
  EXPECT_EQ(DismCalls(), (Calls{Q(), {"/English", "/Cleanup-Wim"}, Q(), Discard(dir), Q()}));
  EXPECT_TRUE(log[1].starts_with(
      "DISM mount inventory is unavailable; cleaning corrupted mount resources: failed to query "
      "mounted DISM images: exit status 186\nDISM output:\n"));

  // When the repair fails too, both errors come back, one per line.
  WriteScenario({{"rules",
                  {{{"command", "/Get-MountedImageInfo"}, {"exit", 186}, {"stdout", rpc}},
                   {{"command", "/Cleanup-Wim"}, {"exit", 1}, {"stdout", "Error: 1\r\n"}}}}});
  log.clear();
  Status cleaned = Clean(log);
  ASSERT_FALSE(cleaned);
  EXPECT_TRUE(cleaned.error().message().starts_with(
      "failed to query mounted DISM images: exit status 186"));
  EXPECT_NE(cleaned.error().message().find(
                "\nfailed to clean corrupted DISM mount resources: exit status 1\nDISM output:\n"),
            std::string::npos);

  // Any other query failure is returned at once.
  WriteScenario({{"rules",
                  {{{"command", "/Get-MountedImageInfo"},
                    {"exit", 5},
                    {"stdout", "Error: 5\r\n\r\nAccess is denied.\r\n"}}}}});
  log.clear();
  cleaned = Clean(log);
  ASSERT_FALSE(cleaned);
  EXPECT_TRUE(
      cleaned.error().message().starts_with("failed to query mounted DISM images: exit status 5"));
  // The failure is also logged before it is returned, with no repair attempted.
  EXPECT_EQ(log.back(), "Failed to inspect DISM mounts: " + cleaned.error().message());
  EXPECT_EQ(DismCalls(), Calls{Q()});
}

TEST_F(ImageMsu, ErrorTextFailsACommandThatExitedWithZero) {
  fs::path dir = MountFolder("busy");
  // Exit status 0 with an "ERROR" line in the output still counts as a failed discard.
  WriteScenario({{"mounts", {Mount(dir, wim_.string(), "Ok")}},
                 {"rules",
                  {{{"command", "/Unmount-Image"},
                    {"exit", 0},
                    {"stdout", "ERROR: the mount point is busy\r\n"}}}}});
  std::vector<std::string> log;
  Status cleaned = Clean(log);
  ASSERT_FALSE(cleaned);
  EXPECT_TRUE(cleaned.error().message().starts_with("failed to discard stale DISM mount at " +
                                                    dir.string() + "\nDISM output:\n"));
  EXPECT_NE(cleaned.error().message().find("ERROR: the mount point is busy"), std::string::npos);
  EXPECT_TRUE(platform::Lstat(dir / "Windows" / "explorer.exe"));
  // The query and the failed discard; no verifying query follows.
  EXPECT_EQ(DismCalls().size(), 2u);
}

TEST_F(ImageMsu, AMountThatSurvivesTheDiscardIsReported) {
  fs::path dir = MountFolder("sticky");
  // The discard prints success, yet the mount is still listed, so the verifying query finds it and
  // cleanup fails.
  WriteScenario(
      {{"mounts", {Mount(dir, wim_.string(), "Ok")}},
       {"rules", {{{"command", "/Unmount-Image"}, {"exit", 0}, {"stdout", "Done.\r\n"}}}}});
  std::vector<std::string> log;
  Status cleaned = Clean(log);
  ASSERT_FALSE(cleaned);
  EXPECT_EQ(cleaned.error().message(),
            "DISM mount remains active at " + dir.string() + " with status Ok");
}

// --- injection -----------------------------------------------------------------------------------

TEST_F(ImageMsu, InjectsEveryImageWithARisingPercentage) {
  // DISM's exit status alone decides for add-package: an "Error:" line with exit 0 is harmless.
  WriteScenario({{"rules",
                  {{{"command", "/Add-Package"},
                    {"index", 1},
                    {"exit", 0},
                    {"stdout",
                     "[=====   10.0%   ]\r\n[=====   50.0%   ]\r\nError: 0x800f0922 reported and "
                     "recovered\r\n[=====  100.0% =====]\r\n"}}}}});
  // The status answers from another thread while DISM runs, ignoring the "servicing" record.
  std::optional<Result<MsuInjectionStatus>> during;
  // When image 2 logs that its mount is complete, a status query runs on another thread; 30
  // seconds bounds the wait so a lock held by the injection cannot hang the test.
  onEvent_ = [&](std::string_view name, const Json& payload) {
    if (name != "msu-inject:log" ||
        payload["line"] != "Image 2/4: Mount complete. Injecting MSU...")
      return;
    auto query = std::async(std::launch::async, [&] { return GetMsuInjectStatus(app_); });
    if (query.wait_for(std::chrono::seconds(30)) == std::future_status::ready) during = query.get();
  };
  ASSERT_EQ(Inject(), "");
  onEvent_ = nullptr;
  ASSERT_TRUE(during && *during);
  EXPECT_TRUE((*during)->inProgress);
  EXPECT_EQ((*during)->currentFileName, "windows11.0-kb5034123-x64.msu");
  // One of four images is done when image 2 is mounted: 100 / 4 = 25.
  EXPECT_EQ((*during)->progress, 25);
  EXPECT_EQ((*during)->injectedFileName, "");

  // Each image adds about a quarter, rising within the image as it mounts, takes the package and
  // commits; 99 before the final step, then 100.
  EXPECT_EQ(Percents(), (std::vector<int>{2, 12, 25, 27, 37, 50, 52, 62, 75, 77, 87, 99, 100}));
  // Progress-bar lines from DISM feed the percentage and are not logged.
  for (const std::string& line : Logs()) EXPECT_EQ(line.find("50.0%"), std::string::npos) << line;
  EXPECT_TRUE(Logged("Error: 0x800f0922 reported and recovered"));
  EXPECT_TRUE(Logged("Found 4 image(s) in install.wim"));
  EXPECT_TRUE(Logged("Image 3/4: Mount complete. Injecting MSU..."));
  EXPECT_TRUE(Logged("Processing 1 of 1 - Adding package windows11.0-kb5034123-x64.msu"));
  EXPECT_TRUE(Logged("WIM optimization complete."));
  EXPECT_EQ(Logs().back(), "MSU injection complete for all images.");
  EXPECT_EQ(Payloads("msu-inject:started", "filename"),
            std::vector<std::string>{"\"windows11.0-kb5034123-x64.msu\""});
  EXPECT_EQ(Payloads("msu-inject:finished", "filename").size(), 1u);

  // Mount, add, commit for each image in turn, and no mount folder left behind.
  Calls calls = DismCalls();
  // The initial inventory query, then mount, add-package and commit for each of the four images.
  ASSERT_EQ(calls.size(), 1u + 4 * 3);
  for (int i = 1; i <= 4; ++i) {
    const auto& mount = calls[1 + (i - 1) * 3];
    EXPECT_EQ(mount[0], "/Mount-Image");
    EXPECT_EQ(mount[2], fmt::format("/Index:{}", i));
    EXPECT_EQ(calls[2 + (i - 1) * 3][1], "/Add-Package");
    EXPECT_EQ(calls[3 + (i - 1) * 3].back(), "/Commit");
    // The mount folder's path is taken from the /MountDir: argument and must be gone after the
    // commit.
    EXPECT_FALSE(platform::Lstat(mount[3].substr(std::string("/MountDir:").size())));
  }

  auto status = GetMsuInjectStatus(app_);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->inProgress);
  EXPECT_EQ(status->progress, 100);
  EXPECT_EQ(status->injectedFileName, "windows11.0-kb5034123-x64.msu");
  EXPECT_EQ(status->currentFileName, "");
  auto record = LoadMsuInjectionRecord();
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->state, "completed");
  EXPECT_EQ(status->injectedAt, (*record)->injectedAt.Format());
  EXPECT_TRUE(status->injectedAt.ends_with("Z"));
  // wimlib can still read the WIM after the fake's commits.
  EXPECT_TRUE(RunTool({"wimlib-imagex", "info", wim_.string()}));

  // A completed record blocks a second injection in the same session.
  EXPECT_EQ(Inject(),
            "MSU injection has already completed: windows11.0-kb5034123-x64.msu; delete the ISO "
            "in Step 1 and reimport it before injecting another update");
  // A fresh App reads the record from disk, so the refusal survives a restart; that message
  // carries the injection time after " on ".
  App restarted;
  Status again = InjectMsu(restarted, package_.string());
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().message().starts_with(
      "MSU injection has already completed: windows11.0-kb5034123-x64.msu on "));
}

TEST_F(ImageMsu, AFailureOnImage3LeavesARecordThatDemandsRecovery) {
  WriteScenario({{"rules",
                  {{{"command", "/Add-Package"},
                    {"index", 3},
                    {"exit", 2},
                    {"stdout",
                     "Error: 0x800f081e\r\n\r\nThe specified package is not applicable to this "
                     "image.\r\n"}}}}});
  std::string error = Inject();
  EXPECT_TRUE(
      error.starts_with("DISM add-package failed for index 3: exit status 2\nDISM output:\n"))
      << error;
  EXPECT_NE(error.find("not applicable to this image"), std::string::npos);

  Calls calls = DismCalls();
  // After the failure on index 3, the mounted image is discarded and its folder removed.
  EXPECT_EQ(calls.back()[0], "/Unmount-Image");
  EXPECT_EQ(calls.back()[2], "/Discard");
  EXPECT_FALSE(platform::Lstat(calls.back()[1].substr(std::string("/MountDir:").size())));
  // Index 4 is never mounted once index 3 fails.
  for (const auto& call : calls) EXPECT_NE(call.size() > 2 ? call[2] : "", "/Index:4");
  EXPECT_TRUE(Mounts().empty());
  // The record stays in "servicing", which marks the WIM as possibly modified.
  EXPECT_EQ(RecordState(), "servicing");
  EXPECT_EQ(Payloads("msu-inject:finished", "filename").size(), 1u);

  const std::string recovery =
      "MSU injection requires recovery: an unfinished MSU operation for "
      "windows11.0-kb5034123-x64.msu may have modified install.wim; delete the ISO in Step 1 and "
      "reimport it before trying again";
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto status = GetMsuInjectStatus(app_);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), recovery);
  }
  EXPECT_EQ(Inject(), recovery);
  App restarted;
  EXPECT_EQ(GetMsuInjectStatus(restarted).error().message(), recovery);
  // Neither the status query nor the injection runs DISM again while recovery is demanded.
  EXPECT_EQ(DismCalls().size(), calls.size());  // refused before DISM ran again
  // Two of four images were done before index 3 failed: 2 × 25 = 50.
  EXPECT_EQ(app_.image.msuProgress, 50);        // the last value stays

  // Deleting the workspace removes the record; then the status answers again.
  ASSERT_TRUE(RemoveMsuInjectionRecord());
  auto status = GetMsuInjectStatus(app_);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->injectedFileName, "");
}

TEST_F(ImageMsu, AMountThatCannotBeDiscardedKeepsItsFolder) {
  WriteScenario(
      {{"rules",
        {{{"command", "/Add-Package"}, {"index", 1}, {"exit", 2}, {"stdout", "Error: 2\r\n"}},
         {{"command", "/Unmount-Image"},
          {"index", 1},
          {"exit", 1},
          {"stdout", "Error: 0xc1420117\r\n"}}}}});
  std::string error = Inject();
  Calls calls = DismCalls();
  // The second recorded call is the mount; its /MountDir: argument names the folder.
  fs::path mountDir = calls[1][3].substr(std::string("/MountDir:").size());
  EXPECT_TRUE(error.starts_with("DISM add-package failed for index 1: exit status 2"));
  EXPECT_NE(error.find("\nfailed to discard mounted image index 1 after an error: failed to "
                       "discard DISM mount at " +
                       mountDir.string() + ": exit status 1\nDISM output:\n"),
            std::string::npos)
      << error;
  // The failed discard leaves the mounted content in place.
  EXPECT_TRUE(platform::Lstat(mountDir / "Windows" / "System32" / "ntoskrnl.exe"));
  EXPECT_EQ(Mounts().size(), 1u);  // a later cleanup can still find it
  // The test removes the folder itself, since nothing in the code under test does.
  EXPECT_TRUE(platform::RemoveTree(mountDir));
}

TEST_F(ImageMsu, AFailedMountIsCleanedUp) {
  WriteScenario({{"rules",
                  {{{"command", "/Mount-Image"},
                    {"index", 1},
                    {"apply", true},  // DISM got half-way and left the mount registered
                    {"exit", 39},
                    {"stdout",
                     "Error: 0xc1420127\r\n\r\nThe specified image in the specified wim is already "
                     "mounted for read/write access.\r\n"}}}}});
  std::string error = Inject();
  EXPECT_TRUE(
      error.starts_with("failed to mount install.wim index 1: exit status 39\nDISM output:\n"))
      << error;
  Calls calls = DismCalls();
  fs::path mountDir = calls[1][3].substr(std::string("/MountDir:").size());
  // The fourth DISM call discards the half-made mount through the stale-mount cleanup.
  EXPECT_EQ(calls[3], Discard(mountDir));
  EXPECT_TRUE(Logged("Discarding stale DISM mount at " + mountDir.string()));
  EXPECT_FALSE(platform::Lstat(mountDir));
  EXPECT_TRUE(Mounts().empty());
  // The failed mount still leaves the record in "servicing".
  EXPECT_EQ(RecordState(), "servicing");
}

TEST_F(ImageMsu, AFailedOptimisationIsLoggedAndTheInjectionCompletes) {
  // The last commit leaves a file wimlib cannot read, so its optimisation fails.
  WriteScenario({{"rules",
                  {{{"command", "/Unmount-Image"},
                    {"index", 4},
                    {"apply", true},
                    {"corruptImageFile", true},
                    {"exit", 0},
                    {"stdout", "The operation completed successfully.\r\n"}}}}});
  ASSERT_EQ(Inject(), "");
  std::string skipped;
  for (const std::string& line : Logs()) {
    if (line.starts_with("WIM optimization skipped (non-fatal): ")) skipped = line;
  }
  // What wimlib-imagex printed about the damaged file follows the prefix.
  EXPECT_NE(skipped.find("Exiting with error code"), std::string::npos) << skipped;
  // A failed optimisation only logs a line; the record still completes and progress reaches 100.
  EXPECT_FALSE(Logged("WIM optimization complete."));
  EXPECT_EQ(RecordState(), "completed");
  EXPECT_EQ(Percents().back(), 100);
}

TEST_F(ImageMsu, APackageNamedWithABackslashKeepsItsRecordReadable) {
  // A Windows path handed over whole: the record must hold the bare file name, or the program
  // itself would call it invalid and block every later step until the workspace is deleted.
  package_ = scratch_.path() / "C:\\Users\\me\\Downloads\\windows11.0-kb5034123-x64.msu";
  ASSERT_TRUE(platform::WriteFile(package_, "cumulative update"));
  ASSERT_EQ(Inject(), "");
  EXPECT_EQ(RecordState(), "completed");
  auto status = GetMsuInjectStatus(app_);
  ASSERT_TRUE(status) << status.error().message();
  // Only the part after the last backslash is stored and reported.
  EXPECT_EQ(status->injectedFileName, "windows11.0-kb5034123-x64.msu");
  EXPECT_EQ(Payloads("msu-inject:started", "filename"),
            std::vector<std::string>{"\"windows11.0-kb5034123-x64.msu\""});
}

TEST_F(ImageMsu, WithoutDismTheInjectionIsRefusedInPlainWordsAndChangesNothing) {
  // Without the fixture's bin folder, no dism can be found on PATH.
  setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
  const std::string why = "Update injection needs Windows' DISM, which this system does not have";
  std::string before = *platform::ReadFile(wim_);
  Status injected = InjectMsu(app_, package_.string());
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().message(), why);
  // The WIM's bytes are unchanged, and no record, log line, started event or DISM call appears.
  EXPECT_EQ(*platform::ReadFile(wim_), before);
  EXPECT_EQ(RecordState(), "none");
  EXPECT_TRUE(Logs().empty());
  EXPECT_TRUE(Payloads("msu-inject:started", "filename").empty());
  auto status = GetMsuInjectStatus(app_);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->inProgress);
  EXPECT_FALSE(status->injectionAvailable);
  EXPECT_EQ(status->injectionUnavailableReason, why);
  EXPECT_TRUE(DismCalls().empty());

  // With DISM back on the path the same workspace reports injection as available.
  setenv("PATH", ((scratch_.path() / "bin").string() + ":" + savedPath_).c_str(), 1);
  status = GetMsuInjectStatus(app_);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->injectionAvailable);
  EXPECT_EQ(status->injectionUnavailableReason, "");
}

}  // namespace
}  // namespace brevault

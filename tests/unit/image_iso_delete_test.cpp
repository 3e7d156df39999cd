/*
 * Checks deletion of the imported ISO workspace through DeleteIsoWith. It takes the command runner
 * used to query DISM mounts, so each test can script the answer. The fixture builds a workspace as
 * it looks after extraction, edition selection and an update injection. The tests then check the
 * emitted delete-iso:log lines, which files remain, and that the in-memory image state is reset.
 * Other cases cover a missing DISM program, a failing mount query that must stop everything, and
 * the guards that refuse while another operation is busy.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "image/editions.h"
#include "image/injection_record.h"
#include "image/iso_delete.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "support/event_log.h"
#include "support/lock_holder.h"
#include "support/operation_run.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

using ::testing::ElementsAre;
using testing::EventLog;
using testing::LockHolder;

// Exit code 0 with DISM's no-mounted-images listing, so the mount cleanup finds nothing to do.
Result<platform::RunResult> NoMounts(const std::vector<std::string>&) {
  return platform::RunResult{
      .out =
          "\nDeployment Image Servicing and Management tool\nVersion: 10.0.22621.2792\n\n"
          "Mounted images:\n\nNo mounted images found.\n\nThe operation completed "
          "successfully.\n",
      .status = {.code = 0}};
}

class ImageIsoDeleteTest : public ::testing::Test {
 protected:
  fs::path Iso() const { return home_.root() / "iso"; }

  // A workspace after extraction, an edition selection and an update injection.
  void MakeInjectedWorkspace() {
    for (const char* dir : {"sources", "boot/fonts", "efi/boot"})
      ASSERT_TRUE(platform::MakeDirs(Iso() / dir));
    for (const char* file :
         {"sources/install.wim", "sources/install_full.wim", "sources/install.wim.tmp",
          "sources/boot.wim", "boot/fonts/a.ttf", "efi/boot/bootx64.efi", "bootmgr"}) {
      ASSERT_TRUE(platform::WriteFile(Iso() / file, "x"));
    }
    ASSERT_TRUE(
        platform::MakeDirs(Iso() / "_extract_temp/left"));  // a failed extraction's leftovers
    // A completed record on disk that matches the in-memory fields set below, so deletion can be
    // seen to clear both.
    ASSERT_TRUE(platform::WriteFile(
        Iso() / "msu-injection.json",
        R"({"state":"completed","fileName":"kb.msu",)"
        R"("startedAt":"0001-01-01T00:00:00Z","injectedAt":"2025-03-05T16:07:12.5Z"})"));
    app_.image.msuInjectedName = "kb.msu";
    app_.image.msuInjectedAt = "2025-03-05T16:07:12.5Z";
    app_.image.msuProgress = 100;
    app_.image.selectedWimIndex = 2;
    app_.image.cachedIsoInfo = IsoInfo{"Windows 11", "10.0.22631.2861", "22631", "x64"};
  }

  // Collects the line field of each delete-iso:log event in the order they were emitted.
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (const Json& payload : events_.Named("delete-iso:log")) lines.push_back(payload["line"]);
    return lines;
  }

  testing::ScopedDataHome home_;
  EventLog events_;
  App app_;
};

TEST_F(ImageIsoDeleteTest, DeletesTheWholeWorkspaceInOrder) {
  MakeInjectedWorkspace();
  ASSERT_TRUE(platform::WriteFile(Iso() / "Win11.iso", "iso"));
  // The ISO file is deleted first, then each WIM file by its backslash path, and then the
  // remaining tree in one step.
  ASSERT_TRUE(DeleteIsoWith(app_, "Win11.iso", NoMounts));

  EXPECT_THAT(
      LogLines(),
      ElementsAre("Starting ISO deletion...", "Cleaning stale DISM mounts...",
                  "No stale mounts found.", "Deleting Win11.iso...",
                  "Deleting sources\\install.wim...", "Deleting sources\\install_full.wim...",
                  "Deleting sources\\install.wim.tmp...", "Deleting sources\\boot.wim...",
                  "Removing remaining files (boot, efi, bootmgr)...", "ISO deletion complete."));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(Iso())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(left, ElementsAre("_extract_temp"));  // a deletion leaves that to the extraction
  // All injection, progress, selection and cached-summary state is reset.
  EXPECT_EQ(app_.image.msuInjectedName, "");
  EXPECT_EQ(app_.image.msuInjectedAt, "");
  EXPECT_EQ(app_.image.msuProgress, 0);
  EXPECT_EQ(GetSelectedWimIndex(app_), 0);
  EXPECT_FALSE(app_.image.cachedIsoInfo);
  // try_lock succeeds only if the deletion no longer holds flashMsuMu.
  ASSERT_TRUE(app_.flashMsuMu.try_lock());  // released again
  app_.flashMsuMu.unlock();
}

TEST_F(ImageIsoDeleteTest, ExtractedNameAndAbsentFilesCountAsRemoved) {
  ASSERT_TRUE(platform::MakeDirs(Iso() / "sources"));
  ASSERT_TRUE(platform::WriteFile(Iso() / "sources/install.wim", "x"));
  // No file is named "extracted", yet its step is still logged as the fourth line, and the absent
  // file counts as removed.
  ASSERT_TRUE(DeleteIsoWith(app_, "extracted", NoMounts));
  // install.wim and the sources folder are removed, leaving the workspace folder empty but
  // present.
  EXPECT_TRUE(fs::is_empty(Iso()));
  EXPECT_EQ(LogLines()[3], "Deleting extracted...");
  // Only the last element of a path names the file, inside the workspace.
  ASSERT_TRUE(platform::WriteFile(Iso() / "w.iso", "x"));
  ASSERT_TRUE(DeleteIsoWith(app_, "C:\\elsewhere\\w.iso", NoMounts));
  EXPECT_TRUE(fs::is_empty(Iso()));
}

TEST_F(ImageIsoDeleteTest, GoesOnWhereDismIsNotInstalled) {
  MakeInjectedWorkspace();
  auto notInstalled = [](const std::vector<std::string>&) -> Result<platform::RunResult> {
    // The program-not-found sentinel wrapped in the exec error is recognised, so the missing DISM
    // is logged and the deletion continues.
    return Fail(Error::Wrap("exec: \"dism\"", platform::ErrProgramNotFound));
  };
  ASSERT_TRUE(DeleteIsoWith(app_, "extracted", notInstalled));
  EXPECT_THAT(
      LogLines(),
      ::testing::Contains("DISM is not installed, so no image can be mounted; nothing to clean."));
  EXPECT_EQ(LogLines().back(), "ISO deletion complete.");
  EXPECT_FALSE(platform::Lstat(Iso() / "sources"));
}

TEST_F(ImageIsoDeleteTest, AFailedMountCleanupStopsBeforeAnyRemoval) {
  MakeInjectedWorkspace();
  auto failing = [](const std::vector<std::string>&) -> Result<platform::RunResult> {
    // Exit code 5 with an access-denied listing is a real failure, not the not-installed case.
    return platform::RunResult{.out = "Error: 5\n\nAccess is denied.\n", .status = {.code = 5}};
  };
  Status status = DeleteIsoWith(app_, "extracted", failing);
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(),
              ::testing::StartsWith("failed to clean DISM mounts before deleting ISO: "
                                    "failed to query mounted DISM images: exit status 5"));
  // The workspace files, the record and the in-memory name all survive the aborted deletion.
  EXPECT_TRUE(platform::Lstat(Iso() / "sources/install.wim"));
  EXPECT_TRUE(platform::Lstat(Iso() / "msu-injection.json"));
  EXPECT_EQ(app_.image.msuInjectedName, "kb.msu");
}

TEST_F(ImageIsoDeleteTest, GuardsRefuseBeforeAnyChange) {
  MakeInjectedWorkspace();
  struct Case {
    const char* name;
    std::string fileName;
    std::function<std::shared_ptr<void>(App&)> makeBusy;
    const char* message;
  };
  auto setFlag = [](std::mutex& mu, bool& flag) {
    std::lock_guard lock(mu);
    flag = true;
  };
  // Each case uses a fresh App but the same data home, so the fixture's workspace must survive
  // every refusal.
  const Case cases[] = {
      {"empty name", "", nullptr, "filename is empty"},
      {"climbing name", "..", nullptr,
       "invalid iso file name \"..\": a plain file name inside the iso folder is required"},
      {"injection running", "extracted",
       [&](App& a) {
         setFlag(a.image.msuMu, a.image.msuInProgress);
         return nullptr;
       },
       "MSU injection is in progress, please wait for it to complete before deleting"},
      {"flash running", "extracted",
       [](App& a) {
         return std::shared_ptr<void>(new LockHolder(a.flashMsuMu),
                                      [](void* p) { delete static_cast<LockHolder*>(p); });
       },
       "USB flash is in progress, please wait for it to complete before deleting"},
      {"import running", "extracted", [&](App& a) { return testing::HoldRun(a.image.importIso); },
       "ISO import is in progress, please wait for it to complete before deleting"},
      {"extraction running", "extracted",
       [&](App& a) { return testing::HoldRun(a.image.extractIso); },
       "ISO extraction is in progress, please wait for it to complete before deleting"},
      {"selection running", "extracted",
       [&](App& a) { return testing::HoldRun(a.image.selectWim); },
       "WIM image selection is in progress, please wait for it to complete before deleting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    std::shared_ptr<void> busy = c.makeBusy ? c.makeBusy(app) : nullptr;
    Status status = DeleteIsoWith(app, c.fileName, NoMounts);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), c.message);
  }
  // The fixture's event log shows that no refusal logged even the start line.
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(platform::Lstat(Iso() / "sources/install.wim"));
  EXPECT_TRUE(platform::Lstat(Iso() / "msu-injection.json"));
}

}  // namespace
}  // namespace brevault

/*
 * Tests removal of downloaded software and the guards around it. Each test builds version folders
 * under Softwares in a scoped data home, each holding a setup.exe and optionally a manifest named
 * after a package, and stores records under the records mutex. DeleteDownloadedSoftware then
 * removes the folders and the record, but keeps installers that other records still name. The file
 * also covers the software-files lock that a flash holds exclusively, the check that keeps
 * relative paths inside the downloads folder, and the checks made before opening a download's
 * folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "app/app.h"
#include "app/data_root_mutex.h"
#include "platform/file_system.h"
#include "software/software_download.h"
#include "software/software_files_lock.h"
#include "software/software_operations.h"
#include "software/software_removal.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;

class SoftwareRemovalTest : public ::testing::Test {
 protected:
  fs::path Softwares() const { return home_.root() / "Softwares"; }
  // Creates a version folder holding a setup.exe. Unless manifestOf is empty, it also adds an
  // empty "<manifestOf>.installer.yaml" beside it.
  void Version(const std::string& folder, const std::string& manifestOf) {
    fs::create_directories(Softwares() / folder);
    ASSERT_TRUE(platform::WriteFile(Softwares() / folder / "setup.exe", "x"));
    if (!manifestOf.empty()) {
      ASSERT_TRUE(platform::WriteFile(Softwares() / folder / (manifestOf + ".installer.yaml"), ""));
    }
  }
  // Takes the same records mutex GetDownloadedSoftware waits on, then upserts, so a second Store
  // for an ID replaces that record in place.
  void Store(const std::string& id, const std::string& version, const std::string& status,
             const std::string& installerPath,
             std::optional<std::vector<DownloadedSoftwareRecord>> dependencies = std::nullopt) {
    std::lock_guard lock(app_.software.downloadedSoftwareRecordsMu);
    ASSERT_TRUE(writeDownloadedSoftwareRecordUnlocked({.packageId = id,
                                                       .name = id,
                                                       .version = version,
                                                       .status = status,
                                                       .installerPath = installerPath,
                                                       .dependencies = std::move(dependencies)}));
  }
  std::vector<std::string> StoredIds() {
    std::vector<std::string> ids;
    // Held in a variable: a range over `*GetDownloadedSoftware(...)` would outlive its result.
    Result<std::vector<DownloadedSoftwareRecord>> records = GetDownloadedSoftware(app_);
    EXPECT_TRUE(records) << records.error().message();
    if (!records) return ids;
    for (const auto& record : *records) ids.push_back(record.packageId);
    return ids;
  }

  testing::ScopedDataHome home_;
  App app_;
};

TEST_F(SoftwareRemovalTest, DeletesEveryVersionOfThePackageButNotItsNeighbours) {
  Version("Contoso/Tool/1.0", "Contoso.Tool");
  Version("Contoso/Tool/2.0", "Contoso.Tool");
  Version("Contoso/Tool/Beta/3.0", "Contoso.Tool.Beta");
  Store("Contoso.Tool.Beta", "3.0", "completed", "Contoso/Tool/Beta/3.0/setup.exe");
  Store("Contoso.Tool", "1.0", "completed", "Contoso/Tool/1.0/setup.exe");
  ASSERT_TRUE(DeleteDownloadedSoftware(app_, " Contoso.Tool "));
  EXPECT_FALSE(fs::exists(Softwares() / "Contoso/Tool/1.0"));
  EXPECT_FALSE(fs::exists(Softwares() / "Contoso/Tool/2.0"));
  EXPECT_TRUE(fs::exists(Softwares() / "Contoso/Tool/Beta/3.0/setup.exe"));
  EXPECT_EQ(StoredIds(), std::vector<std::string>{"Contoso.Tool.Beta"});
  EXPECT_TRUE(app_.software.activeSoftwareOperations.empty());

  // The last version gone: the empty package folder goes too, never the folders above it.
  ASSERT_TRUE(DeleteDownloadedSoftware(app_, "Contoso.Tool.Beta"));
  EXPECT_FALSE(fs::exists(Softwares() / "Contoso/Tool/Beta"));
  EXPECT_TRUE(fs::exists(Softwares() / "Contoso/Tool"));
}

// Lab.Suite was downloaded with Lab.Runtime 14.0 nested in its record; Lab.Runtime 14.40 was
// downloaded on its own later. Deleting Lab.Runtime takes its own version and every version no
// other record names, but never an installer another download still relies on.
TEST_F(SoftwareRemovalTest, KeepsTheVersionsOtherRecordsStillNeed) {
  Version("Lab/Runtime/14.0", "Lab.Runtime");
  Version("Lab/Runtime/14.40", "Lab.Runtime");
  Version("Lab/Runtime/15.0", "Lab.Runtime");
  Version("Lab/Runtime/16.0", "Lab.Runtime");
  Version("Lab/Suite/1.0", "Lab.Suite");
  DownloadedSoftwareRecord runtime{.packageId = "Lab.Runtime",
                                   .version = "14.0",
                                   .minimumVersion = "14.0",
                                   .status = "completed",
                                   .installerPath = "Lab/Runtime/14.0/setup.exe"};
  Store("Lab.Suite", "1.0", "completed", "Lab/Suite/1.0/setup.exe",
        std::vector<DownloadedSoftwareRecord>{runtime});
  // A failed download still names the installers its finished dependencies left.
  runtime.version = "15.0";
  // This lowercase, backslash-separated path still protects Lab/Runtime/15.0, so stored paths are
  // matched to folders regardless of separator and case.
  runtime.installerPath = "lab\\runtime\\15.0\\setup.exe";
  DownloadedSoftwareRecord shell{.packageId = "Lab.Shell",
                                 .version = "2.0",
                                 .status = "completed",
                                 .installerPath = "Lab/Shell/2.0/setup.exe",
                                 .dependencies = std::vector<DownloadedSoftwareRecord>{runtime}};
  Store("Lab.Tools", "3.0", "failed", "", std::vector<DownloadedSoftwareRecord>{shell});
  Store("Lab.Runtime", "14.40", "completed", "Lab/Runtime/14.40/setup.exe");

  // 14.40 goes with its own record, and 16.0 goes because nothing names it. 14.0 stays for
  // Lab.Suite, and 15.0 stays for the dependency nested two levels deep in the failed Lab.Tools
  // record.
  ASSERT_TRUE(DeleteDownloadedSoftware(app_, "Lab.Runtime"));
  EXPECT_FALSE(fs::exists(Softwares() / "Lab/Runtime/14.40"));
  EXPECT_FALSE(fs::exists(Softwares() / "Lab/Runtime/16.0"));
  EXPECT_TRUE(fs::exists(Softwares() / "Lab/Runtime/14.0/setup.exe"));
  EXPECT_TRUE(fs::exists(Softwares() / "Lab/Runtime/15.0/setup.exe"));
  EXPECT_EQ(StoredIds(), (std::vector<std::string>{"Lab.Suite", "Lab.Tools"}));

  // Once nothing names them, the next removal of the package takes them.
  Store("Lab.Suite", "1.0", "completed", "Lab/Suite/1.0/setup.exe",
        std::vector<DownloadedSoftwareRecord>{});
  // Lab.Suite now stores an empty list, which drops its reference to 14.0, and this fresh failed
  // record gives the removal a Lab.Runtime record to find.
  Store("Lab.Runtime", "14.0", "failed", "");
  ASSERT_TRUE(DeleteDownloadedSoftware(app_, "Lab.Runtime"));
  EXPECT_FALSE(fs::exists(Softwares() / "Lab/Runtime/14.0"));
  EXPECT_TRUE(fs::exists(Softwares() / "Lab/Runtime/15.0/setup.exe"));
}

TEST_F(SoftwareRemovalTest, AMissingFolderStillRemovesTheRecord) {
  Store("Gone.App", "1.0", "failed", "");
  ASSERT_TRUE(DeleteDownloadedSoftware(app_, "Gone.App"));
  EXPECT_TRUE(StoredIds().empty());
}

// Each refusal leaves the record stored: a package folder that is a symbolic link, a one-part ID,
// an ID without a record, and a package with a reserved operation.
TEST_F(SoftwareRemovalTest, RefusalsLeaveTheRecord) {
  Store("Link.App", "1.0", "completed", "Link/App/1.0/setup.exe");
  fs::create_directories(Softwares() / "Link");
  fs::create_directories(home_.home() / "elsewhere");
  fs::create_directory_symlink(home_.home() / "elsewhere", Softwares() / "Link/App");
  EXPECT_EQ(
      DeleteDownloadedSoftware(app_, "Link.App").error().message(),
      "software package folder \"" + (Softwares() / "Link/App").string() + "\" is a symbolic link");
  EXPECT_EQ(DeleteDownloadedSoftware(app_, "Single").error().message(),
            "package ID \"Single\" is invalid");
  EXPECT_EQ(DeleteDownloadedSoftware(app_, "No.Record").error().message(),
            "no downloaded software record found for \"No.Record\"");
  // The symlink is still in place, so getting the active-operation message shows that this check
  // comes before the folder is examined.
  ASSERT_TRUE(tryReserveSoftwareOperation(app_, "Link.App"));
  EXPECT_EQ(DeleteDownloadedSoftware(app_, "Link.App").error().message(),
            "software package \"Link.App\" has an active operation");
  EXPECT_EQ(StoredIds(), std::vector<std::string>{"Link.App"});
}

// A flash holds the software files alone: nothing is downloaded into the folder or removed from
// under its copy, and both start again once it ends. A download or removal holds them shared.
TEST_F(SoftwareRemovalTest, DownloadsAndRemovalsWaitForNoFlash) {
  Version("Lab/App/1.0", "Lab.App");
  Store("Lab.App", "1.0", "completed", "Lab/App/1.0/setup.exe");
  {
    // While the software-files slot is held exclusively, both removal and download are refused
    // with one message and the folder is untouched. The refused download leaves no reservation
    // behind, as the successful reserve of Other.App shows.
    Result<std::unique_ptr<platform::ByteLock>> flash =
        TryLockDataRootSlot(kSoftwareFilesSlot, platform::LockMode::kExclusive);
    ASSERT_TRUE(flash);
    const std::string refused =
        "software downloads and removals can't start while a USB flash is running";
    Status removed = DeleteDownloadedSoftware(app_, "Lab.App");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().message(), refused);
    Status downloaded = DownloadSoftware(app_, "Other.App", "Other", "2.0");
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().message(), refused);
    EXPECT_TRUE(fs::exists(Softwares() / "Lab/App/1.0/setup.exe"));
    EXPECT_TRUE(tryReserveSoftwareOperation(app_, "Other.App"));
    releaseSoftwareOperation(app_, "Other.App");
  }
  // Writers share the lock. A second shared lock succeeds while the first is held; it is a
  // temporary and ends with its statement. An exclusive try fails meanwhile.
  Result<std::shared_ptr<platform::ByteLock>> writer = LockSoftwareFilesForWriting();
  ASSERT_TRUE(writer);
  EXPECT_TRUE(LockSoftwareFilesForWriting()) << "shared by downloads and removals";
  EXPECT_FALSE(TryLockDataRootSlot(kSoftwareFilesSlot, platform::LockMode::kExclusive));
  // Resetting the shared_ptr releases the writer's hold before the removal runs.
  writer->reset();
  ASSERT_TRUE(DeleteDownloadedSoftware(app_, "Lab.App"));
  EXPECT_TRUE(StoredIds().empty());
}

// Blank paths are refused as required. Parent escapes, absolute paths, drive letters, "." and the
// reserved device name NUL are all reported as outside, with backslashes doubled in the quoted
// path. A valid path is trimmed, and its backslashes become separators under the base.
TEST_F(SoftwareRemovalTest, KeepsPathsInsideTheDownloadsFolder) {
  struct Case {
    std::string path, error;
  } cases[] = {
      {"  ", "installer path is required"},
      {"../x.exe", "installer path \"../x.exe\" is outside the software downloads directory"},
      {"/etc/passwd", "installer path \"/etc/passwd\" is outside the software downloads directory"},
      {"C:\\x.exe", "installer path \"C:\\\\x.exe\" is outside the software downloads directory"},
      {"a/../..", "installer path \"a/../..\" is outside the software downloads directory"},
      {".", "installer path \".\" is outside the software downloads directory"},
      {"a/NUL.txt", "installer path \"a/NUL.txt\" is outside the software downloads directory"},
  };
  for (const Case& c : cases) {
    Result<fs::path> path = softwareDownloadRelativePathAbsolute("/base", c.path, "installer path");
    ASSERT_FALSE(path) << c.path;
    EXPECT_EQ(path.error().message(), c.error);
  }
  EXPECT_EQ(*softwareDownloadRelativePathAbsolute("/base", " a\\b/c.exe ", "installer path"),
            fs::path("/base/a/b/c.exe"));
}

// The folder opened is the installer's folder, as the Missing.App message shows. Ready.App passes
// every record, path and folder check, so its error comes from the later step, which needs an
// initialized application.
TEST_F(SoftwareRemovalTest, OpensOnlyTheFolderOfACompletedDownload) {
  Store("Failed.App", "1.0", "failed", "");
  Store("Escape.App", "1.0", "completed", "../x.exe");
  Store("Missing.App", "1.0", "completed", "Missing/App/1.0/setup.exe");
  Version("Ready/App/1.0", "Ready.App");
  Store("Ready.App", "1.0", "completed", "Ready/App/1.0/setup.exe");
  struct Case {
    std::string id, error;
  } cases[] = {
      {" ", "package ID is required"},
      {"Nope.App", "no downloaded software record found for \"Nope.App\""},
      {"Failed.App", "software package \"Failed.App\" does not have a completed download"},
      {"Escape.App", "installer path \"../x.exe\" is outside the software downloads directory"},
      {"Missing.App", "downloaded software location \"" +
                          (Softwares() / "Missing/App/1.0").string() + "\" does not exist"},
      {"Ready.App", "application is not initialized"},
  };
  for (const Case& c : cases) {
    Status opened = OpenDownloadedSoftwareLocation(app_, c.id);
    ASSERT_FALSE(opened) << c.id;
    EXPECT_EQ(opened.error().message(), c.error);
  }
}

}  // namespace
}  // namespace brevault

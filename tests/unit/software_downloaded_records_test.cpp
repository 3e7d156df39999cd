/*
 * Tests the downloaded-software record store, a JSON array kept in Softwares/downloaded.json under
 * the scoped data home. GetDownloadedSoftware lists it while holding the app's records mutex. The
 * Unlocked writers either replace the whole array or upsert one record by exact package ID, and
 * mergeDownloadedSoftwareRecord fills in what the incoming record leaves empty. Reads accept keys
 * in any case and skip unknown keys. A file that fails to parse blocks an upsert as well as a
 * read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "platform/file_system.h"
#include "software/downloaded_records.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using testing::ScopedDataHome;

// Builds a completed record with every field the completed-record format writes, with its
// installer path under package ID and version folders.
DownloadedSoftwareRecord Record(const std::string& id, const std::string& version) {
  DownloadedSoftwareRecord record;
  record.packageId = id;
  record.name = id + " app";
  record.version = version;
  record.status = kDownloadStatusCompleted;
  record.installerHash = std::string(64, 'A');
  record.installerPath = id + "/" + version + "/setup.exe";
  return record;
}

class DownloadedRecordsTest : public ::testing::Test {
 protected:
  fs::path File() { return home_.root() / "Softwares" / "downloaded.json"; }
  // A failed read is recorded as a test failure and then treated as an empty list, so the calling
  // test can keep running.
  std::vector<DownloadedSoftwareRecord> Stored() {
    Result<std::vector<DownloadedSoftwareRecord>> records = GetDownloadedSoftware(app_);
    EXPECT_TRUE(records) << records.error().message();
    return records ? *records : std::vector<DownloadedSoftwareRecord>{};
  }
  App app_;
  ScopedDataHome home_;
};

// Listing a missing file is not an error, and reading must not create the file.
TEST_F(DownloadedRecordsTest, MissingFileListsNothingAndCreatesNothing) {
  EXPECT_TRUE(Stored().empty());
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(DownloadedRecordsTest, WritesTheFileFormat) {
  DownloadedSoftwareRecord dependency = Record("Microsoft.VCRedist", "14.0");
  dependency.minimumVersion = "14.0";
  dependency.dependencies = std::vector<DownloadedSoftwareRecord>{};  // empty: omitted
  DownloadedSoftwareRecord top = Record("Git.Git", "2.45.0");
  top.publisher = "The Git Development Community";
  top.dependencies = {{dependency}};
  DownloadedSoftwareRecord failed = Record("Bad.Pkg", "1.0");
  failed.status = kDownloadStatusFailed;
  failed.installerHash = failed.installerPath = "";
  failed.error = "failed to download installer: <&>";
  ASSERT_TRUE(writeDownloadedSoftwareRecordsUnlocked({top, failed}));

  // Expected output: two-space indentation and a fixed key order. Optional keys such as publisher,
  // minimumVersion and error are left out when empty. A failed record still writes blank
  // installerHash and installerPath, and text is written without HTML escaping.
  EXPECT_EQ(*platform::ReadFile(File()), R"([
  {
    "packageId": "Git.Git",
    "name": "Git.Git app",
    "version": "2.45.0",
    "publisher": "The Git Development Community",
    "status": "completed",
    "installerHash": ")" + std::string(64, 'A') +
                                             R"(",
    "installerPath": "Git.Git/2.45.0/setup.exe",
    "dependencies": [
      {
        "packageId": "Microsoft.VCRedist",
        "name": "Microsoft.VCRedist app",
        "version": "14.0",
        "minimumVersion": "14.0",
        "status": "completed",
        "installerHash": ")" + std::string(64, 'A') +
                                             R"(",
        "installerPath": "Microsoft.VCRedist/14.0/setup.exe"
      }
    ]
  },
  {
    "packageId": "Bad.Pkg",
    "name": "Bad.Pkg app",
    "version": "1.0",
    "status": "failed",
    "installerHash": "",
    "installerPath": "",
    "error": "failed to download installer: <&>"
  }
])");
  // The write leaves no temporary file beside the records file.
  EXPECT_THAT(testing::TemporaryFilesOf(File()), ::testing::IsEmpty());
}

// Keys match in any case (PACKAGEID, siteurl) and unknown keys are ignored. An empty array yields
// a present but empty list, null yields no list, and nested records are read the same way.
TEST_F(DownloadedRecordsTest, ReadsKeysWithoutRegardToCaseAndTellsNoListFromAnEmptyOne) {
  ASSERT_TRUE(platform::MakeDirs(File().parent_path()));
  ASSERT_TRUE(platform::WriteFile(File(), R"([
    {"PACKAGEID": "A", "Version": "1", "extra": {"x": 1}, "Dependencies": []},
    {"packageId": "B", "dependencies": null, "siteurl": "https://b.example"},
    {"packageId": "C", "dependencies": [{"packageId": "D"}]}
  ])"));
  std::vector<DownloadedSoftwareRecord> records = Stored();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].packageId, "A");
  EXPECT_EQ(records[0].version, "1");
  ASSERT_TRUE(records[0].dependencies);
  EXPECT_TRUE(records[0].dependencies->empty());
  EXPECT_FALSE(records[1].dependencies);
  EXPECT_EQ(records[1].siteUrl, "https://b.example");
  ASSERT_TRUE(records[2].dependencies);
  EXPECT_EQ(records[2].dependencies->at(0).packageId, "D");
}

TEST_F(DownloadedRecordsTest, BadFilesAreReportedAndLeftAlone) {
  ASSERT_TRUE(platform::MakeDirs(File().parent_path()));
  // An empty file, a truncated one, an object instead of an array, a non-string field and a
  // non-object element must each fail to parse.
  for (const char* text : {"", "{", "{\"packageId\": \"A\"}", "[{\"packageId\": 5}]", "[1]"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(platform::WriteFile(File(), text));
    Result<std::vector<DownloadedSoftwareRecord>> records = GetDownloadedSoftware(app_);
    ASSERT_FALSE(records);
    EXPECT_TRUE(
        records.error().message().starts_with("failed to parse downloaded software records: "))
        << records.error().message();
    // The upsert reads the file first, so it fails too, and the file stays byte for byte as
    // written.
    EXPECT_FALSE(writeDownloadedSoftwareRecordUnlocked(Record("A", "1")));
    EXPECT_EQ(*platform::ReadFile(File()), text);
  }
}

// The updated record stays second between its neighbours. siteUrl shows that a non-empty incoming
// field wins over the stored one.
TEST_F(DownloadedRecordsTest, UpsertReplacesInPlaceAndMergesTheMissingDetails) {
  DownloadedSoftwareRecord first = Record("First", "1");
  DownloadedSoftwareRecord git = Record("Git.Git", "2.44.0");
  git.publisher = "Git";
  git.siteUrl = "https://git-scm.com";
  git.sourceUrl = "https://source.example/git";
  git.licenseUrl = "https://license.example/git";
  git.dependencies = {{Record("Dep", "1")}};
  DownloadedSoftwareRecord last = Record("Last", "1");
  for (const auto& record : {first, git, last}) {
    ASSERT_TRUE(writeDownloadedSoftwareRecordUnlocked(record));
  }

  // A new download without details or a dependency list keeps the stored ones.
  DownloadedSoftwareRecord retry = Record("Git.Git", "2.45.0");
  retry.siteUrl = "https://new.example";
  ASSERT_TRUE(writeDownloadedSoftwareRecordUnlocked(retry));
  std::vector<DownloadedSoftwareRecord> records = Stored();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].packageId, "First");
  EXPECT_EQ(records[2].packageId, "Last");
  const DownloadedSoftwareRecord& merged = records[1];
  EXPECT_EQ(merged.version, "2.45.0");
  EXPECT_EQ(merged.publisher, "Git");
  EXPECT_EQ(merged.siteUrl, "https://new.example");
  EXPECT_EQ(merged.sourceUrl, "https://source.example/git");
  EXPECT_EQ(merged.licenseUrl, "https://license.example/git");
  ASSERT_TRUE(merged.dependencies);
  ASSERT_EQ(merged.dependencies->size(), 1u);
  EXPECT_EQ(merged.dependencies->at(0).packageId, "Dep");

  // An empty list replaces the stored one; identifiers are compared exactly.
  DownloadedSoftwareRecord bare = Record("Git.Git", "2.46.0");
  bare.dependencies = std::vector<DownloadedSoftwareRecord>{};
  ASSERT_TRUE(writeDownloadedSoftwareRecordUnlocked(bare));
  ASSERT_TRUE(writeDownloadedSoftwareRecordUnlocked(Record("git.git", "1")));
  records = Stored();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_FALSE(records[1].dependencies);  // written as no list at all
  EXPECT_EQ(records[1].version, "2.46.0");
  EXPECT_EQ(records[3].packageId, "git.git");
}

// Dependencies are taken whole from the incoming record, so the nested Dep keeps its empty
// publisher instead of inheriting "Kept?" from the stored copy.
TEST(DownloadedRecordsMerge, NestedRecordsAreNeverMergedOneByOne) {
  DownloadedSoftwareRecord stored = Record("Top", "1");
  DownloadedSoftwareRecord storedDependency = Record("Dep", "1");
  storedDependency.publisher = "Kept?";
  stored.dependencies = {{storedDependency}};
  DownloadedSoftwareRecord incoming = Record("Top", "2");
  incoming.dependencies = {{Record("Dep", "2")}};
  DownloadedSoftwareRecord merged = mergeDownloadedSoftwareRecord(stored, incoming);
  ASSERT_TRUE(merged.dependencies);
  EXPECT_EQ(merged.dependencies->at(0).version, "2");
  EXPECT_EQ(merged.dependencies->at(0).publisher, "");
}

// While another holder owns the records mutex, the listing stays blocked for at least 100 ms.
// Releasing the holder lets it finish successfully.
TEST_F(DownloadedRecordsTest, ListingWaitsForTheRecordsLock) {
  auto holder = std::make_unique<testing::LockHolder>(app_.software.downloadedSoftwareRecordsMu);
  auto listing = std::async(std::launch::async, [&] { return GetDownloadedSoftware(app_); });
  EXPECT_EQ(listing.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  holder.reset();
  EXPECT_TRUE(listing.get());
}

}  // namespace
}  // namespace brevault

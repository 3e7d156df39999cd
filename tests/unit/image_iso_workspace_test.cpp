/*
 * Tests the workspace helpers. GetImportedIso returns the name of a regular .iso file, "extracted"
 * when a preparation marker exists, or an empty name. The expected b.ISO over c.iso, which was
 * written first, shows the choice is not by creation order. IsWorkspacePrepared reports inspection
 * failures as errors, and ClearReadOnly and RemoveIfPresent accept missing paths.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/app.h"
#include "image/iso_workspace.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

TEST(ImageIsoWorkspaceTest, ImportedIsoIsTheFirstIsoFileElseExtractedElseEmpty) {
  testing::ScopedDataHome home;
  App app;
  fs::path iso = home.root() / "iso";
  // With no iso folder at all, the result is an empty name, not an error.
  EXPECT_EQ(GetImportedIso(app).value_or("?"), "");

  ASSERT_TRUE(platform::MakeDirs(iso / "a.iso"));  // a folder never counts
  ASSERT_TRUE(platform::WriteFile(iso / "notes.txt", ""));
  EXPECT_EQ(GetImportedIso(app).value_or("?"), "");
  ASSERT_TRUE(platform::WriteFile(iso / "c.iso", ""));
  ASSERT_TRUE(platform::WriteFile(iso / "b.ISO", ""));
  EXPECT_EQ(GetImportedIso(app).value_or("?"), "b.ISO");

  ASSERT_TRUE(platform::RemoveTree(iso));
  // Each marker alone counts as prepared. The tree is removed after each so markers never combine.
  for (const char* marker :
       {"msu-injection.json", "sources/install.wim", "sources/install_full.wim"}) {
    SCOPED_TRACE(marker);
    ASSERT_TRUE(platform::MakeDirs(iso / "sources"));
    ASSERT_TRUE(platform::WriteFile(iso / marker, ""));
    EXPECT_EQ(GetImportedIso(app).value_or("?"), "extracted");
    EXPECT_TRUE(IsWorkspacePrepared(iso).value_or(false));
    ASSERT_TRUE(platform::RemoveTree(iso));
  }
}

TEST(ImageIsoWorkspaceTest, PreparedCheckReportsInspectionErrors) {
  testing::TempDir dir;
  // "sources" is a file, so looking inside it fails with something other than "not found".
  ASSERT_TRUE(platform::WriteFile(dir.path() / "sources", ""));
  Result<bool> prepared = IsWorkspacePrepared(dir.path());
  ASSERT_FALSE(prepared);
  // rfind with position 0 equal to 0 is a prefix test, and the full message is printed on failure.
  EXPECT_EQ(
      prepared.error().message().rfind("failed to inspect prepared ISO file \"" +
                                           (dir.path() / "sources/install.wim").string() + "\": ",
                                       0),
      0u)
      << prepared.error().message();
}

TEST(ImageIsoWorkspaceTest, ClearReadOnlyMakesAFileWritableAgain) {
  testing::TempDir dir;
  fs::path file = dir.path() / "install.wim";
  ASSERT_TRUE(platform::WriteFile(file, "wim"));
  // 0444 clears every write bit, and ClearReadOnly must at least restore the owner's (0200).
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  ClearReadOnly(file);
  EXPECT_EQ(platform::Lstat(file)->mode & 0200, 0200u);
  ClearReadOnly(dir.path() / "absent");  // nothing to do, nothing reported
}

TEST(ImageIsoWorkspaceTest, RemoveIfPresentTreatsMissingAsRemoved) {
  testing::TempDir dir;
  ASSERT_TRUE(RemoveIfPresent(dir.path() / "absent"));
  ASSERT_TRUE(platform::WriteFile(dir.path() / "target", "kept"));
  fs::create_symlink(dir.path() / "target", dir.path() / "link");
  ASSERT_TRUE(RemoveIfPresent(dir.path() / "link"));
  EXPECT_FALSE(platform::Lstat(dir.path() / "link"));
  EXPECT_TRUE(platform::Lstat(dir.path() / "target"));  // the link went, never what it points to
  ASSERT_TRUE(platform::MakeDirs(dir.path() / "full"));
  ASSERT_TRUE(platform::WriteFile(dir.path() / "full/x", ""));
  // A folder that still has contents is not removed, and failure is reported.
  EXPECT_FALSE(RemoveIfPresent(dir.path() / "full"));
}

}  // namespace
}  // namespace brevault

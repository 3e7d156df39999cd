#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/app.h"
#include "common/fs.h"
#include "image/iso_workspace.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

TEST(ImageIsoWorkspaceTest, ImportedIsoIsTheFirstIsoFileElseExtractedElseEmpty) {
  testing::ScopedDataHome home;
  App app;
  fs::path iso = home.root() / "iso";
  EXPECT_EQ(GetImportedIso(app).value_or("?"), "");

  ASSERT_TRUE(MakeDirs(iso / "a.iso"));  // a folder never counts
  ASSERT_TRUE(WriteFile(iso / "notes.txt", ""));
  EXPECT_EQ(GetImportedIso(app).value_or("?"), "");
  ASSERT_TRUE(WriteFile(iso / "c.iso", ""));
  ASSERT_TRUE(WriteFile(iso / "b.ISO", ""));
  EXPECT_EQ(GetImportedIso(app).value_or("?"), "b.ISO");

  ASSERT_TRUE(RemoveTree(iso));
  for (const char* marker :
       {"msu-injection.json", "sources/install.wim", "sources/install_full.wim"}) {
    SCOPED_TRACE(marker);
    ASSERT_TRUE(MakeDirs(iso / "sources"));
    ASSERT_TRUE(WriteFile(iso / marker, ""));
    EXPECT_EQ(GetImportedIso(app).value_or("?"), "extracted");
    EXPECT_TRUE(IsWorkspacePrepared(iso).value_or(false));
    ASSERT_TRUE(RemoveTree(iso));
  }
}

TEST(ImageIsoWorkspaceTest, PreparedCheckReportsInspectionErrors) {
  testing::TempDir dir;
  // "sources" is a file, so looking inside it fails with something other than "not found".
  ASSERT_TRUE(WriteFile(dir.path() / "sources", ""));
  Result<bool> prepared = IsWorkspacePrepared(dir.path());
  ASSERT_FALSE(prepared);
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
  ASSERT_TRUE(WriteFile(file, "wim"));
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  ClearReadOnly(file);
  EXPECT_EQ(Lstat(file)->mode & 0200, 0200u);
  ClearReadOnly(dir.path() / "absent");  // nothing to do, nothing reported
}

TEST(ImageIsoWorkspaceTest, RemoveIfPresentTreatsMissingAsRemoved) {
  testing::TempDir dir;
  ASSERT_TRUE(RemoveIfPresent(dir.path() / "absent"));
  ASSERT_TRUE(WriteFile(dir.path() / "target", "kept"));
  fs::create_symlink(dir.path() / "target", dir.path() / "link");
  ASSERT_TRUE(RemoveIfPresent(dir.path() / "link"));
  EXPECT_FALSE(Lstat(dir.path() / "link"));
  EXPECT_TRUE(Lstat(dir.path() / "target"));  // the link went, never what it points to
  ASSERT_TRUE(MakeDirs(dir.path() / "full"));
  ASSERT_TRUE(WriteFile(dir.path() / "full/x", ""));
  EXPECT_FALSE(RemoveIfPresent(dir.path() / "full"));
}

}  // namespace
}  // namespace brevault

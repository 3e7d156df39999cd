// Deleting WinPE drivers by relative path: anything that leaves the library, names a link or does
// not exist is refused without touching the disk; any entry at any depth can be removed.
#include <gtest/gtest.h>

#include "app/app.h"
#include "library/pe_drivers.h"
#include "support/disk_snapshot.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using testing::ScopedDataHome;
using testing::SnapshotTree;
using testing::TempDir;
using testing::WriteText;

// Fixture and tests for DeletePEDriver, which takes a path relative to the PEDrivers folder under
// the scoped data home. SetUp builds a nested vendor tree, a loose file, and two symbolic links
// into a separate temporary folder: one at the top of the library and one inside Storage. A
// deletion that followed a link would therefore change that outside folder. Each test compares
// snapshots of both trees from before and after, which is how a refusal is shown to have touched
// nothing.
class LibraryPEDriversDeleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteText(Library() / "Storage/Vendor/x64/disk.inf", "inf");
    WriteText(Library() / "Storage/Other/o.inf", "inf");
    WriteText(Library() / "old.inf", "old");
    WriteText(outside_.path() / "victim/keep.txt", "keep");
    // The target victim/keep.txt lives outside the library. Every test ends by checking that it is
    // still there, whether the delete was refused or done.
    fs::create_symlink(outside_.path() / "victim", Library() / "link");
    // linkdir points at the outside folder itself. Storage/linkdir/victim therefore reaches the
    // victim folder through a link in the middle of the path, not at its end.
    fs::create_symlink(outside_.path(), Library() / "Storage/linkdir");
  }
  fs::path Library() const { return home_.root() / "PEDrivers"; }

  // Members are built in declaration order and destroyed in reverse, so the scoped data home
  // exists before app_ is built and outlives it.
  ScopedDataHome home_;
  TempDir outside_;
  App app_;
};

TEST_F(LibraryPEDriversDeleteTest, RefusesPathsOutsideLinksAndMissingEntries) {
  struct Case {
    std::string argument;
    std::string error;
  };
  auto outside = [](const std::string& argument) {
    return Case{argument,
                "WinPE driver path " + Quote(argument) + " is outside the PEDrivers folder"};
  };
  auto missing = [](const std::string& argument) {
    return Case{argument, "the WinPE driver " + Quote(argument) + " does not exist"};
  };
  auto link = [](const std::string& argument) {
    return Case{argument, "the WinPE driver " + Quote(argument) + " is a symbolic link"};
  };
  // The expected messages sort the arguments into groups. Blank arguments are required errors. Dot
  // segments climbing out, drive letters, absolute roots, a bare ".", and device names such as NUL
  // or CON.inf count as outside. A path running through a file (old.inf/x) counts as missing.
  std::vector<Case> cases = {
      {"", "WinPE driver path is required"},
      {" \t ", "WinPE driver path is required"},
      outside("../Brevault/PEDrivers/old.inf"),
      outside(" ..\\x "),
      outside("Storage/../../x"),
      outside("C:/Windows"),
      outside("C:\\Windows"),
      outside("/etc"),
      outside("\\etc"),
      outside("."),
      outside("Storage/.."),
      outside("NUL"),
      outside("Storage/CON.inf"),
      missing("Missing"),
      missing("Storage/Missing/x"),
      missing("old.inf/x"),
      link("link"),
      link("Storage/linkdir/victim"),
  };
  // Both snapshots are taken once, before the loop, so the final comparison covers every case
  // together.
  auto before = SnapshotTree(home_.home());
  auto outsideBefore = SnapshotTree(outside_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    Status deleted = DeletePEDriver(app_, c.argument);
    // ASSERT stops at the first accepted argument, so a wrongly accepted case cannot be followed
    // by further deletions.
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message(), c.error);
  }
  EXPECT_EQ(SnapshotTree(home_.home()), before);
  EXPECT_EQ(SnapshotTree(outside_.path()), outsideBefore);
}

TEST_F(LibraryPEDriversDeleteTest, RemovesExactlyTheNamedEntryAtAnyDepth) {
  auto before = SnapshotTree(Library());
  // The surrounding spaces and the backslash are expected to resolve to Storage/Vendor. The loop
  // drops Vendor and its two descendants from the earlier snapshot. Everything else, including
  // Storage/Other and both links, must be unchanged.
  ASSERT_TRUE(DeletePEDriver(app_, " Storage\\Vendor "));
  auto after = SnapshotTree(Library());
  for (const char* gone : {"Storage/Vendor", "Storage/Vendor/x64", "Storage/Vendor/x64/disk.inf"}) {
    EXPECT_EQ(after.count(gone), 0u) << gone;
    before.erase(gone);
  }
  EXPECT_EQ(after, before);

  // A leading "./" is accepted here, unlike the bare "." that the refusal cases expect to be
  // outside.
  ASSERT_TRUE(DeletePEDriver(app_, "./old.inf"));
  EXPECT_FALSE(fs::exists(Library() / "old.inf"));
  // Storage also holds linkdir. keep.txt surviving shows the link was removed as an entry, not
  // followed.
  ASSERT_TRUE(DeletePEDriver(app_, "Storage"));
  EXPECT_FALSE(fs::exists(Library() / "Storage"));
  EXPECT_TRUE(fs::exists(outside_.path() / "victim/keep.txt"));
}

TEST_F(LibraryPEDriversDeleteTest, CreatesAMissingLibraryAndRefusesALinkedOne) {
  // With the library gone, the delete is expected to create the folder again before reporting the
  // entry as missing.
  fs::remove_all(Library());
  Status missing = DeletePEDriver(app_, "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "the WinPE driver \"x\" does not exist");
  EXPECT_TRUE(fs::is_directory(Library()));

  fs::remove(Library());
  // When the library is itself a link, the call is refused with the directory's own path, so the
  // victim folder reached through it survives.
  fs::create_directory_symlink(outside_.path(), Library());
  Status linked = DeletePEDriver(app_, "victim");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().message(),
            "WinPE drivers directory " + Quote(Library().string()) + " is a symbolic link");
  EXPECT_TRUE(fs::exists(outside_.path() / "victim/keep.txt"));
}

}  // namespace
}  // namespace brevault

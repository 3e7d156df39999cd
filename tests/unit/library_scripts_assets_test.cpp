/*
 * Tests the asset helpers used by script libraries. copyFileToPath and copyAssetDirectoryTree copy
 * files and folder trees while refusing links, special files and oversized trees.
 * syncScriptCustomFolder prunes a folder down to a list of kept relative paths. DescribeAssetPaths
 * turns selected paths into a sorted node tree. Results are compared with disk snapshots to show
 * that refusals write nothing, and ErrorText turns each result into one string so every
 * expectation is a single comparison.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/app.h"
#include "library/asset_copy.h"
#include "library/scripts.h"
#include "library/scripts_prune.h"
#include "platform/file_system.h"
#include "support/disk_snapshot.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using testing::DiskSnapshot;
using testing::SnapshotTree;
using testing::TempDir;

// An ASSERT in a void helper returns only from this helper. The calling test carries on, with the
// failure recorded.
void Put(const fs::path& path, const std::string& content) {
  ASSERT_TRUE(platform::MakeDirs(path.parent_path()));
  ASSERT_TRUE(platform::WriteFile(path, content));
}

template <typename T>
std::string ErrorText(const std::expected<T, Error>& result) {
  // The "<success>" marker makes a wrongly accepted call show up as a plain mismatch, instead of
  // reading error() from a success value.
  return result ? "<success>" : result.error().message();
}

class AssetCopyTest : public ::testing::Test {
 protected:
  fs::path In(const std::string& relative) { return dir_.path() / "in" / relative; }
  fs::path Out(const std::string& relative) { return dir_.path() / "out" / relative; }
  TempDir dir_;
};

TEST_F(AssetCopyTest, CopiesAFileCreatingItsFolders) {
  // 3 << 20 is 3 MiB. The trailing "end" checks that the whole file is copied, not only its start.
  Put(In("a.bin"), std::string(3 << 20, 'x') + "end");
  ASSERT_TRUE(copyFileToPath(In("a.bin"), Out("x/y/a.bin")));
  EXPECT_EQ(*platform::ReadFile(Out("x/y/a.bin")), std::string(3 << 20, 'x') + "end");
  Put(In("short"), "s");
  // Copying a 1-byte file over the earlier 3 MiB copy must leave exactly "s".
  ASSERT_TRUE(copyFileToPath(In("short"), Out("x/y/a.bin")));  // truncates
  EXPECT_EQ(*platform::ReadFile(Out("x/y/a.bin")), "s");
}

TEST_F(AssetCopyTest, RefusesLinksAndSpecialFiles) {
  Put(In("real"), "real");
  Put(Out("victim"), "victim");
  fs::create_symlink(In("real"), In("link"));
  // The planted link points at victim. The refusal below must leave victim's content untouched,
  // and the refused copies must not create new.
  fs::create_symlink(Out("victim"), Out("planted"));
  ASSERT_EQ(mkfifo(In("fifo").c_str(), 0600), 0);

  EXPECT_EQ(
      ErrorText(copyFileToPath(In("link"), Out("new"))),
      "failed to open asset file " + Quote(In("link").string()) + ": file is a symbolic link");
  EXPECT_EQ(
      ErrorText(copyFileToPath(In("fifo"), Out("new"))),
      "failed to open asset file " + Quote(In("fifo").string()) + ": file is not a regular file");
  EXPECT_EQ(ErrorText(copyFileToPath(In("real"), Out("planted"))),
            "failed to create asset file " + Quote(Out("planted").string()) +
                ": file is a symbolic link");
  EXPECT_EQ(*platform::ReadFile(Out("victim")), "victim");
  EXPECT_FALSE(fs::exists(Out("new")));
}

TEST_F(AssetCopyTest, CopiesATreeInto) {
  Put(In("b/c/deep.txt"), "deep");
  Put(In("a.txt"), "a");
  ASSERT_TRUE(platform::MakeDirs(In("empty")));
  Put(Out("existing.txt"), "existing");
  // The tree is copied into an existing folder: existing.txt stays, and the empty source folder
  // still appears.
  ASSERT_TRUE(copyAssetDirectoryTree(In(""), Out("")));
  EXPECT_EQ(SnapshotTree(dir_.path() / "out"), (DiskSnapshot{{"a.txt", "file:a"},
                                                             {"b", "dir"},
                                                             {"b/c", "dir"},
                                                             {"b/c/deep.txt", "file:deep"},
                                                             {"empty", "dir"},
                                                             {"existing.txt", "file:existing"}}));
}

TEST_F(AssetCopyTest, TreeRefusalsWriteNothing) {
  struct Case {
    const char* title;
    std::function<void()> arrange;
    std::function<std::string()> expected;
  };
  // The first three cases break the source and the last two break the destination. In every case
  // nothing may be written, not even a.txt, so all checks must come before the first write.
  const Case cases[] = {
      {"link deep inside the source", [&] { fs::create_symlink("/etc/passwd", In("z/passwd")); },
       [&] { return "asset entry " + Quote(In("z/passwd").string()) + " is a symbolic link"; }},
      {"link to a folder inside the source",
       [&] { fs::create_directory_symlink("/etc", In("z/etc")); },
       [&] { return "asset entry " + Quote(In("z/etc").string()) + " is a symbolic link"; }},
      {"special file inside the source", [&] { ASSERT_EQ(mkfifo(In("z/fifo").c_str(), 0600), 0); },
       [&] {
         return "asset entry " + Quote(In("z/fifo").string()) + " is not a regular file or folder";
       }},
      {"link where the copy would write",
       [&] { fs::create_symlink(dir_.path() / "victim", Out("a.txt")); },
       [&] { return "asset destination " + Quote(Out("a.txt").string()) + " is a symbolic link"; }},
      {"file where the copy needs a folder", [&] { Put(Out("z"), "file"); },
       [&] { return "asset destination " + Quote(Out("z").string()) + " is not a folder"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The whole directory is rebuilt for each case, so one case's link or fifo cannot affect the
    // next.
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    Put(In("a.txt"), "a");
    Put(In("z/ok.txt"), "ok");
    Put(dir_.path() / "victim", "victim");
    ASSERT_TRUE(platform::MakeDirs(Out("")));
    c.arrange();
    // The snapshot covers in, out and victim, so following any link during the refused copy would
    // show as a difference.
    DiskSnapshot before = SnapshotTree(dir_.path());
    EXPECT_EQ(ErrorText(copyAssetDirectoryTree(In(""), Out(""))), c.expected());
    EXPECT_EQ(SnapshotTree(dir_.path()), before);
  }
}

// A link given as the tree's root is refused like a link found inside it, and no destination
// folder is created.
TEST_F(AssetCopyTest, TreeSourceThatIsALinkIsRefused) {
  Put(In("real/a.txt"), "a");
  fs::create_directory_symlink(In("real"), In("linked"));
  EXPECT_EQ(ErrorText(copyAssetDirectoryTree(In("linked"), Out("x"))),
            "asset entry " + Quote(In("linked").string()) + " is a symbolic link");
  EXPECT_FALSE(fs::exists(Out("x")));
}

TEST_F(AssetCopyTest, TreeOfMoreThanTheEntryLimitIsRefusedBeforeWriting) {
  // The folder itself counts, so 100,000 files pass the limit by one.
  ASSERT_TRUE(platform::MakeDirs(In("")));
  for (int i = 0; i < 100000; ++i) {
    std::string name = (In("") / std::to_string(i)).string();
    FILE* file = fopen(name.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fclose(file);
  }
  EXPECT_EQ(ErrorText(copyAssetDirectoryTree(In(""), Out("x"))),
            "asset folder " + Quote(In("").string()) + " contains too many entries");
  EXPECT_FALSE(fs::exists(Out("x")));
}

TEST(ScriptFolderPrune, KeepsListedFilesAndTheFolderItself) {
  TempDir dir;
  fs::path folder = dir.path() / "Tool";
  Put(folder / "keep.txt", "k");
  Put(folder / "drop.txt", "d");
  Put(folder / "a/b/c/drop.txt", "d");
  Put(folder / "a/kept/x.txt", "x");
  ASSERT_TRUE(platform::MakeDirs(folder / "empty/nested"));
  Put(dir.path() / "outside.txt", "o");
  fs::create_symlink(dir.path() / "outside.txt", folder / "link.txt");
  fs::create_directory_symlink(dir.path(), folder / "dirlink");

  // Everything off the list is removed, including both links, and outside.txt keeping "o" shows
  // they were not followed. Folders leading to a kept file stay, while empty/nested and a/b/c go.
  ASSERT_TRUE(syncScriptCustomFolder(folder, {"keep.txt", "a/kept/x.txt"}));
  EXPECT_EQ(
      SnapshotTree(folder),
      (DiskSnapshot{
          {"a", "dir"}, {"a/kept", "dir"}, {"a/kept/x.txt", "file:x"}, {"keep.txt", "file:k"}}));
  EXPECT_EQ(*platform::ReadFile(dir.path() / "outside.txt"), "o");

  // An empty list empties the folder but keeps it. A missing folder counts as success, and a file
  // in the folder's place is refused.
  ASSERT_TRUE(syncScriptCustomFolder(folder, {}));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_TRUE(syncScriptCustomFolder(dir.path() / "absent", {}));
  Put(dir.path() / "file", "f");
  EXPECT_EQ(ErrorText(syncScriptCustomFolder(dir.path() / "file", {})),
            "script folder " + Quote((dir.path() / "file").string()) + " is not a directory");
}

class DescribeAssetPathsTest : public ::testing::Test {
 protected:
  App app_;
  TempDir dir_;
};

TEST_F(DescribeAssetPathsTest, FoldersFirstThenNamesWithoutRegardToCase) {
  fs::path root = dir_.path() / "Drivers";
  Put(root / "b.txt", "");
  Put(root / "A.txt", "");
  Put(root / "zeta/inner.inf", "");
  ASSERT_TRUE(platform::MakeDirs(root / "Alpha"));
  Put(dir_.path() / "single.exe", "");

  Result<std::vector<ScriptAssetNode>> nodes =
      DescribeAssetPaths(app_, {root.string() + "/", "  ", (dir_.path() / "single.exe").string()});
  ASSERT_TRUE(nodes) << ErrorText(nodes);
  Json json = *nodes;
  EXPECT_EQ(json, Json::parse(R"([
    {"name": "Drivers", "isDirectory": true, "relativePath": "", "children": [
      {"name": "Alpha", "isDirectory": true, "relativePath": "Alpha", "children": []},
      {"name": "zeta", "isDirectory": true, "relativePath": "zeta", "children": [
        {"name": "inner.inf", "isDirectory": false, "relativePath": "zeta/inner.inf",
         "children": []}]},
      {"name": "A.txt", "isDirectory": false, "relativePath": "A.txt", "children": []},
      {"name": "b.txt", "isDirectory": false, "relativePath": "b.txt", "children": []}]},
    {"name": "single.exe", "isDirectory": false, "relativePath": "", "children": []}
  ])"));
}

TEST_F(DescribeAssetPathsTest, AnyLinkOrMissingPathFailsTheWholeCall) {
  fs::path root = dir_.path() / "Drivers";
  Put(root / "ok.txt", "");
  Put(root / "sub/real.txt", "");
  fs::create_symlink(root / "sub/real.txt", root / "sub/link.txt");
  // ok.txt is valid, but the link two levels inside root fails the whole call, so no partial
  // result is returned.
  EXPECT_EQ(ErrorText(DescribeAssetPaths(app_, {(root / "ok.txt").string(), root.string()})),
            "asset path " + Quote((root / "sub/link.txt").string()) + " is a symbolic link");
  EXPECT_EQ(ErrorText(DescribeAssetPaths(app_, {(root / "sub/link.txt").string()})),
            "asset path " + Quote((root / "sub/link.txt").string()) + " is a symbolic link");
  std::string missing = (dir_.path() / "missing").string();
  // The message keeps the lstat error text, so a missing path is reported without following any
  // link.
  EXPECT_EQ(ErrorText(DescribeAssetPaths(app_, {missing})),
            "failed to read asset path " + Quote(missing) + ": lstat " + missing +
                ": no such file or directory");
  // With only blank entries, the call succeeds with an empty list rather than failing.
  Result<std::vector<ScriptAssetNode>> none = DescribeAssetPaths(app_, {"", " "});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace brevault

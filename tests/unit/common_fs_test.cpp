/*
 * Tests the common file helpers inside a fresh temporary folder per test. They cover atomic
 * writes, which go through a ".tmp" sibling and a rename, plus plain writes and reads, Lstat,
 * RemoveTree, MakeDirs, MakeTempDir, Rename and SyncDirectory. The fixture fixes the umask so
 * created modes are predictable, then restores it and deletes the folder in TearDown. Errors are
 * checked both for their "op path: text" messages and with IsNotExist.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/fs.h"

namespace brevault {
namespace {

class CommonFs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed 022 mask makes the modes checked below, such as 0644 and 0755, independent of the
    // runner's mask; the old mask is kept for TearDown.
    previousUmask_ = umask(022);
    Result<fs::path> dir = MakeTempDir("", "common-fs-test-");
    ASSERT_TRUE(dir) << dir.error().message();
    root_ = *dir;
  }
  void TearDown() override {
    std::error_code ec;
    // Owner permissions are restored first because a test may leave a folder read-only, which
    // would stop remove_all; errors are collected in ec and ignored.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
    umask(previousUmask_);
  }

  std::string Read(const fs::path& path) {
    Result<std::string> content = ReadFile(path);
    EXPECT_TRUE(content) << content.error().message();
    // On failure the EXPECT records it and an empty string is returned, so the caller's own
    // assertion still runs.
    return content.value_or("");
  }

  fs::path root_;
  mode_t previousUmask_ = 0;
};

TEST_F(CommonFs, WriteFileAtomicReplacesContentAndLeavesNoTemporaryFile) {
  fs::path record = root_ / "scripts.json";
  // The longer old content shows that no trailing bytes survive: the size is 3 after writing
  // "new".
  ASSERT_TRUE(WriteFileAtomic(record, "old content that is longer"));
  ASSERT_TRUE(WriteFileAtomic(record, "new"));
  EXPECT_EQ(Read(record), "new");
  EXPECT_FALSE(fs::exists(root_ / "scripts.json.tmp"));
  Result<FileInfo> info = Lstat(record);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->kind, FileKind::kRegular);
  EXPECT_EQ(info->mode, 0644u);
  EXPECT_EQ(info->size, 3u);
}

TEST_F(CommonFs, WriteFileAtomicReplacesAStaleTemporaryFileWithoutFollowingALink) {
  fs::path outside = root_ / "outside.txt";
  ASSERT_TRUE(WriteFile(outside, "keep me"));
  // A leftover .tmp that is a link to outside.txt must be replaced as a link, leaving outside.txt
  // unchanged and no .tmp behind.
  fs::create_symlink(outside, root_ / "chats.json.tmp");
  ASSERT_TRUE(WriteFileAtomic(root_ / "chats.json", "{}"));
  EXPECT_EQ(Read(root_ / "chats.json"), "{}");
  EXPECT_EQ(Read(outside), "keep me");
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "chats.json.tmp")));
}

TEST_F(CommonFs, WriteFileAtomicFailuresLeaveNoTemporaryFile) {
  // The rename fails because a folder holds the record's name.
  fs::path blocked = root_ / "downloaded.json";
  // A non-empty folder at the record's name makes the final rename fail, and the .tmp file must
  // still be removed afterwards.
  fs::create_directories(blocked / "child");
  Status status = WriteFileAtomic(blocked, "[]");
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().message().starts_with("rename " + blocked.string() + ".tmp " +
                                                   blocked.string() + ": "))
      << status.error().message();
  EXPECT_FALSE(fs::exists(root_ / "downloaded.json.tmp"));

  // A missing parent folder makes the write fail with a not-exist error.
  Status missingFolder = WriteFileAtomic(root_ / "absent" / "record.json", "x");
  ASSERT_FALSE(missingFolder);
  EXPECT_TRUE(IsNotExist(missingFolder.error()));
}

TEST_F(CommonFs, WriteTempFileAndReplaceAreSeparateSteps) {
  fs::path record = root_ / "msu-injection.json";
  ASSERT_TRUE(WriteFile(record, "old"));
  ASSERT_TRUE(WriteTempFile(record, "new"));
  // The temp path is the record path with ".tmp" appended.
  EXPECT_EQ(AtomicTempPath(record), root_ / "msu-injection.json.tmp");
  EXPECT_EQ(Read(record), "old");
  ASSERT_TRUE(ReplaceWithTempFile(record));
  EXPECT_EQ(Read(record), "new");
  // The first replace used up the .tmp file, so a second one fails with not-exist.
  Status again = ReplaceWithTempFile(record);
  ASSERT_FALSE(again);
  EXPECT_TRUE(IsNotExist(again.error()));
}

TEST_F(CommonFs, WriteFileTruncatesAndReadFileReportsMissingFiles) {
  fs::path file = root_ / "template.json";
  ASSERT_TRUE(WriteFile(file, "a long first version"));
  ASSERT_TRUE(WriteFile(file, "short"));
  EXPECT_EQ(Read(file), "short");
  // The optional mode argument sets the file's mode; 0755 passes through the 022 mask unchanged.
  ASSERT_TRUE(WriteFile(root_ / "tool.exe", "bin", 0755));
  EXPECT_EQ(Lstat(root_ / "tool.exe")->mode, 0755u);

  Result<std::string> missing = ReadFile(root_ / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "open " + (root_ / "nope").string() + ": no such file or directory");
  EXPECT_TRUE(IsNotExist(missing.error()));
}

TEST_F(CommonFs, LstatDoesNotFollowLinks) {
  fs::create_directory(root_ / "dir");
  fs::create_directory_symlink(root_ / "dir", root_ / "link");
  EXPECT_EQ(Lstat(root_ / "dir")->kind, FileKind::kDirectory);
  // Lstat reports the link itself, not the folder it points to.
  EXPECT_EQ(Lstat(root_ / "link")->kind, FileKind::kSymlink);
  Result<FileInfo> missing = Lstat(root_ / "gone");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotExist(missing.error()));
  EXPECT_EQ(missing.error().message(),
            "lstat " + (root_ / "gone").string() + ": no such file or directory");
}

TEST_F(CommonFs, RemoveTreeRemovesLinksButNeverTheirTargets) {
  fs::path outside = root_ / "outside";
  fs::create_directories(outside / "deep");
  ASSERT_TRUE(WriteFile(outside / "deep" / "precious.txt", "data"));
  ASSERT_TRUE(WriteFile(outside / "file.txt", "data"));

  fs::path tree = root_ / "tree";
  fs::create_directories(tree / "a" / "b" / "c");
  ASSERT_TRUE(WriteFile(tree / "a" / "b" / "c" / "f.txt", "x"));
  ASSERT_TRUE(WriteFile(tree / "top.txt", "x"));
  // The tree gets a link to a folder, a link to a file, and a dangling link; removal must unlink
  // each without entering its target.
  fs::create_directory_symlink(outside, tree / "a" / "to-outside-dir");
  fs::create_symlink(outside / "file.txt", tree / "a" / "b" / "to-outside-file");
  fs::create_symlink(root_ / "missing", tree / "dangling");

  ASSERT_TRUE(RemoveTree(tree));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(Read(outside / "deep" / "precious.txt"), "data");
  EXPECT_EQ(Read(outside / "file.txt"), "data");
}

TEST_F(CommonFs, RemoveTreeOnALinkRemovesOnlyTheLink) {
  fs::create_directories(root_ / "target" / "sub");
  fs::create_directory_symlink(root_ / "target", root_ / "alias");
  ASSERT_TRUE(RemoveTree(root_ / "alias"));
  // A missing path counts as success, so RemoveTree can be repeated.
  ASSERT_TRUE(RemoveTree(root_ / "alias"));  // now missing: still success
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "alias")));
  EXPECT_TRUE(fs::is_directory(root_ / "target" / "sub"));
}

TEST_F(CommonFs, RemoveTreeEdgeCases) {
  ASSERT_TRUE(WriteFile(root_ / "file", "x"));
  ASSERT_TRUE(RemoveTree(root_ / "file"));
  EXPECT_FALSE(fs::exists(root_ / "file"));
  // A missing or empty path succeeds, and a trailing slash still removes the folder. Paths ending
  // in "." or "..", and "/", are refused, which leaves root_ in place.
  EXPECT_TRUE(RemoveTree(root_ / "no" / "such" / "path"));
  EXPECT_TRUE(RemoveTree(""));
  fs::create_directories(root_ / "dir");
  ASSERT_TRUE(RemoveTree((root_ / "dir").string() + "/"));
  EXPECT_FALSE(fs::exists(root_ / "dir"));
  EXPECT_FALSE(RemoveTree(root_ / "."));
  EXPECT_FALSE(RemoveTree(root_ / ".."));
  EXPECT_FALSE(RemoveTree("/"));
  EXPECT_TRUE(fs::is_directory(root_));
}

TEST_F(CommonFs, RemoveTreeReportsWhatItCouldNotRemove) {
  // Root bypasses folder permissions, so the expected failure could not happen and the test is
  // skipped.
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  fs::create_directories(root_ / "tree" / "locked");
  ASSERT_TRUE(WriteFile(root_ / "tree" / "locked" / "f", "x"));
  // Without write permission on locked, f cannot be unlinked; permissions are restored at the end
  // so TearDown can delete the tree.
  fs::permissions(root_ / "tree" / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  Status status = RemoveTree(root_ / "tree");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(),
            "unlinkat " + (root_ / "tree" / "locked" / "f").string() + ": permission denied");
  fs::permissions(root_ / "tree" / "locked", fs::perms::owner_all);
}

TEST_F(CommonFs, MakeDirsCreatesParentsAndAcceptsExistingFolders) {
  fs::path deep = root_ / "a" / "b" / "c";
  ASSERT_TRUE(MakeDirs(deep));
  ASSERT_TRUE(MakeDirs(deep));
  // Both the new parent and the leaf get 0755 under the fixed mask.
  EXPECT_EQ(Lstat(root_ / "a")->mode, 0755u);
  EXPECT_EQ(Lstat(deep)->mode, 0755u);

  ASSERT_TRUE(WriteFile(root_ / "file", "x"));
  Status blocked = MakeDirs(root_ / "file");
  ASSERT_FALSE(blocked);
  // A regular file at the path fails with "not a directory", and so does any path below it.
  EXPECT_EQ(blocked.error().message(), "mkdir " + (root_ / "file").string() + ": not a directory");
  EXPECT_FALSE(MakeDirs(root_ / "file" / "below"));
}

TEST_F(CommonFs, MakeTempDirCreatesPrivateUniqueFolders) {
  Result<fs::path> first = MakeTempDir(root_, ".staging-");
  Result<fs::path> second = MakeTempDir(root_, ".staging-");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->parent_path(), root_);
  std::string name = first->filename().string();
  ASSERT_TRUE(name.starts_with(".staging-"));
  // 9 is the length of ".staging-"; the rest of the name must be decimal digits only.
  std::string digits = name.substr(9);
  EXPECT_FALSE(digits.empty());
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
  // Temporary folders are private to their owner, with mode 0700.
  EXPECT_EQ(Lstat(*first)->mode, 0700u);
  // A prefix containing '/' is refused, and a missing parent gives a not-exist error.
  EXPECT_FALSE(MakeTempDir(root_, "bad/prefix"));
  EXPECT_TRUE(IsNotExist(MakeTempDir(root_ / "absent", "x").error()));
}

TEST_F(CommonFs, RenameAndSyncDirectory) {
  ASSERT_TRUE(WriteFile(root_ / "a", "x"));
  ASSERT_TRUE(Rename(root_ / "a", root_ / "b"));
  EXPECT_EQ(Read(root_ / "b"), "x");
  Status missing = Rename(root_ / "a", root_ / "c");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotExist(missing.error()));
  // A failed rename names both paths in its message.
  EXPECT_EQ(missing.error().message(), "rename " + (root_ / "a").string() + " " +
                                           (root_ / "c").string() + ": no such file or directory");
  EXPECT_TRUE(SyncDirectory(root_));
  // Syncing a missing folder reports not-exist.
  EXPECT_TRUE(IsNotExist(SyncDirectory(root_ / "absent").error()));
}

}  // namespace
}  // namespace brevault

/*
 * Tests the platform file helpers in a fresh temporary folder per test, with umask set to 022 so
 * created modes are predictable. Atomic writes go to a temporary name of the form
 * <record>.tmp-<process id>-<digits>, which is renamed over the record. The tests check contents,
 * modes and, through TemporaryFilesOf, that no temporary file stays behind. Failure messages
 * follow "<call> <path>: <reason>", and IsNotExist recognises missing paths. RemoveTree, MakeDirs,
 * MakeTempDir, Rename and SyncDirectory are checked for success, edge cases and exact errors.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/current_process.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class PlatformFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old umask is saved and restored in TearDown, so the process keeps its own.
    previousUmask_ = umask(022);
    Result<fs::path> dir = platform::MakeTempDir("", "file-system-test-");
    ASSERT_TRUE(dir) << dir.error().message();
    root_ = *dir;
  }
  void TearDown() override {
    std::error_code ec;
    // Owner permissions are added back first so remove_all can enter a folder a test locked;
    // errors are ignored in cleanup.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
    umask(previousUmask_);
  }

  std::string Read(const fs::path& path) {
    Result<std::string> content = platform::ReadFile(path);
    EXPECT_TRUE(content) << content.error().message();
    // After a reported failure the empty string makes the calling assertion fail too.
    return content.value_or("");
  }

  fs::path root_;
  mode_t previousUmask_ = 0;
};

TEST_F(PlatformFileSystem, WriteFileAtomicReplacesContentAndLeavesNoTemporaryFile) {
  fs::path record = root_ / "scripts.json";
  // The longer first content shows that the shorter second one replaces it whole.
  ASSERT_TRUE(platform::WriteFileAtomic(record, "old content that is longer"));
  ASSERT_TRUE(platform::WriteFileAtomic(record, "new"));
  EXPECT_EQ(Read(record), "new");
  EXPECT_THAT(testing::TemporaryFilesOf(record), IsEmpty());
  Result<platform::FileInfo> info = platform::Lstat(record);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->kind, platform::FileKind::kRegular);
  // With umask 022 the record ends up 0644, and size 3 confirms no old bytes remain.
  EXPECT_EQ(info->mode, 0644u);
  EXPECT_EQ(info->size, 3u);
}

TEST_F(PlatformFileSystem, WriteFileAtomicTakesDownWhatEndedWritersLeftAndNothingElse) {
  fs::path outside = root_ / "outside.txt";
  ASSERT_TRUE(platform::WriteFile(outside, "keep me"));
  // No process can have the largest id; the first process always runs.
  const std::string ended = "chats.json.tmp-2147483647-0123456789";
  const std::string running = "chats.json.tmp-1-0123456789";
  // The ended writer's leftover is a link to a file outside; it must be removed as a link, never
  // written through.
  fs::create_symlink(outside, root_ / ended);
  ASSERT_TRUE(platform::WriteFile(root_ / running, "another writer's"));
  // A name without the process id and digits is not a writer's and must stay.
  ASSERT_TRUE(platform::WriteFile(root_ / "chats.json.tmp-x", "not a writer's"));

  ASSERT_TRUE(platform::WriteFileAtomic(root_ / "chats.json", "{}"));
  EXPECT_EQ(Read(root_ / "chats.json"), "{}");
  EXPECT_EQ(Read(outside), "keep me");
  // Only the running writer's file and the odd name remain; the ended one was taken down.
  EXPECT_THAT(testing::TemporaryFilesOf(root_ / "chats.json"),
              UnorderedElementsAre(running, "chats.json.tmp-x"));
}

TEST_F(PlatformFileSystem, AtomicWritesNeverShareATemporaryName) {
  fs::path record = root_ / "chats.json";
  // Two calls for one record give different names, and each begins with this process's id.
  EXPECT_NE(platform::AtomicTempPath(record), platform::AtomicTempPath(record));
  EXPECT_TRUE(platform::AtomicTempPath(record).filename().string().starts_with(
      fmt::format("chats.json.tmp-{}-", platform::CurrentProcessId())));
}

TEST_F(PlatformFileSystem, WriteFileAtomicFailuresLeaveNoTemporaryFile) {
  // The rename fails because a folder holds the record's name.
  fs::path blocked = root_ / "downloaded.json";
  fs::create_directories(blocked / "child");
  // The temporary file is written, then the rename onto a folder that is not empty fails. The
  // error names the temporary path, and the file is removed.
  Status status = platform::WriteFileAtomic(blocked, "[]");
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().message().starts_with("rename " + blocked.string() + ".tmp-"))
      << status.error().message();
  EXPECT_THAT(testing::TemporaryFilesOf(blocked), IsEmpty());

  // A missing parent fails at open with an error IsNotExist recognises.
  Status missingFolder = platform::WriteFileAtomic(root_ / "absent" / "record.json", "x");
  ASSERT_FALSE(missingFolder);
  EXPECT_TRUE(IsNotExist(missingFolder.error()));
}

// A new file is written whole or not at all, and never takes the place of one that exists (a
// link included), even one that appeared after the caller looked.
TEST_F(PlatformFileSystem, WriteNewFileAtomicNeverReplaces) {
  fs::path fresh = root_ / "chat.md";
  // The mode argument sets 0600.
  ASSERT_TRUE(platform::WriteNewFileAtomic(fresh, "new", 0600));
  EXPECT_EQ(Read(fresh), "new");
  struct stat info {};
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  fs::path link = root_ / "link.md";
  fs::create_symlink(fresh, link);
  // A link counts as taken even though it points at a file; the error ends with ": file exists"
  // and nothing is left behind.
  for (const fs::path& taken : {fresh, link}) {
    SCOPED_TRACE(taken.string());
    Status status = platform::WriteNewFileAtomic(taken, "other");
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().message().ends_with(": file exists")) << status.error().message();
    EXPECT_THAT(testing::TemporaryFilesOf(taken), IsEmpty());
  }
  EXPECT_EQ(Read(fresh), "new");
  // The refused writes neither changed the target nor replaced the link.
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(PlatformFileSystem, WriteRecordFileNamesTheFailedHalf) {
  // The first message prefixes failures while writing the temporary file, the second failures of
  // the rename.
  const platform::RecordWriteMessages messages{"failed to write scripts file",
                                               "failed to replace scripts file"};
  fs::path record = root_ / "scripts.json";
  ASSERT_TRUE(platform::WriteRecordFile(record, "new", messages));
  EXPECT_EQ(Read(record), "new");
  EXPECT_THAT(testing::TemporaryFilesOf(record), IsEmpty());

  Status unwritable = platform::WriteRecordFile(root_ / "absent" / "scripts.json", "x", messages);
  ASSERT_FALSE(unwritable);
  // A missing folder fails the write half and keeps the open error underneath.
  EXPECT_TRUE(unwritable.error().message().starts_with("failed to write scripts file: open "));
  EXPECT_TRUE(IsNotExist(unwritable.error()));

  fs::create_directories(root_ / "taken.json" / "child");
  // A rename onto a folder with a child fails the replace half.
  Status blocked = platform::WriteRecordFile(root_ / "taken.json", "x", messages);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message().starts_with("failed to replace scripts file: rename "));
  EXPECT_FALSE(fs::exists(root_ / "taken.json.tmp"));
}

TEST_F(PlatformFileSystem, WriteFileTruncatesAndReadFileReportsMissingFiles) {
  fs::path file = root_ / "template.json";
  ASSERT_TRUE(platform::WriteFile(file, "a long first version"));
  // WriteFile truncates: the shorter second write leaves no tail.
  ASSERT_TRUE(platform::WriteFile(file, "short"));
  EXPECT_EQ(Read(file), "short");
  // The optional mode argument sets 0755 here.
  ASSERT_TRUE(platform::WriteFile(root_ / "tool.exe", "bin", 0755));
  EXPECT_EQ(platform::Lstat(root_ / "tool.exe")->mode, 0755u);

  Result<std::string> missing = platform::ReadFile(root_ / "nope");
  ASSERT_FALSE(missing);
  // Messages name the call and path, then the lower-case system reason.
  EXPECT_EQ(missing.error().message(),
            "open " + (root_ / "nope").string() + ": no such file or directory");
  EXPECT_TRUE(IsNotExist(missing.error()));
}

TEST_F(PlatformFileSystem, LstatDoesNotFollowLinks) {
  fs::create_directory(root_ / "dir");
  fs::create_directory_symlink(root_ / "dir", root_ / "link");
  EXPECT_EQ(platform::Lstat(root_ / "dir")->kind, platform::FileKind::kDirectory);
  // The link to a folder is reported as a link, not followed.
  EXPECT_EQ(platform::Lstat(root_ / "link")->kind, platform::FileKind::kSymlink);
  Result<platform::FileInfo> missing = platform::Lstat(root_ / "gone");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotExist(missing.error()));
  EXPECT_EQ(missing.error().message(),
            "lstat " + (root_ / "gone").string() + ": no such file or directory");
}

TEST_F(PlatformFileSystem, RemoveTreeRemovesLinksButNeverTheirTargets) {
  fs::path outside = root_ / "outside";
  fs::create_directories(outside / "deep");
  ASSERT_TRUE(platform::WriteFile(outside / "deep" / "precious.txt", "data"));
  ASSERT_TRUE(platform::WriteFile(outside / "file.txt", "data"));

  fs::path tree = root_ / "tree";
  fs::create_directories(tree / "a" / "b" / "c");
  ASSERT_TRUE(platform::WriteFile(tree / "a" / "b" / "c" / "f.txt", "x"));
  ASSERT_TRUE(platform::WriteFile(tree / "top.txt", "x"));
  // The tree holds a link to a folder, one to a file and a dangling one. RemoveTree must delete
  // the links and leave both targets.
  fs::create_directory_symlink(outside, tree / "a" / "to-outside-dir");
  fs::create_symlink(outside / "file.txt", tree / "a" / "b" / "to-outside-file");
  fs::create_symlink(root_ / "missing", tree / "dangling");

  ASSERT_TRUE(platform::RemoveTree(tree));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(Read(outside / "deep" / "precious.txt"), "data");
  EXPECT_EQ(Read(outside / "file.txt"), "data");
}

TEST_F(PlatformFileSystem, RemoveTreeOnALinkRemovesOnlyTheLink) {
  fs::create_directories(root_ / "target" / "sub");
  fs::create_directory_symlink(root_ / "target", root_ / "alias");
  ASSERT_TRUE(platform::RemoveTree(root_ / "alias"));
  // Removing a missing path succeeds, so the call can be repeated.
  ASSERT_TRUE(platform::RemoveTree(root_ / "alias"));  // now missing: still success
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "alias")));
  EXPECT_TRUE(fs::is_directory(root_ / "target" / "sub"));
}

TEST_F(PlatformFileSystem, RemoveTreeEdgeCases) {
  ASSERT_TRUE(platform::WriteFile(root_ / "file", "x"));
  ASSERT_TRUE(platform::RemoveTree(root_ / "file"));
  EXPECT_FALSE(fs::exists(root_ / "file"));
  EXPECT_TRUE(platform::RemoveTree(root_ / "no" / "such" / "path"));
  // An empty path counts as nothing to remove.
  EXPECT_TRUE(platform::RemoveTree(""));
  fs::create_directories(root_ / "dir");
  // A trailing slash still names the folder.
  ASSERT_TRUE(platform::RemoveTree((root_ / "dir").string() + "/"));
  EXPECT_FALSE(fs::exists(root_ / "dir"));
  // ".", ".." and "/" are refused, and root_ is still there afterwards.
  EXPECT_FALSE(platform::RemoveTree(root_ / "."));
  EXPECT_FALSE(platform::RemoveTree(root_ / ".."));
  EXPECT_FALSE(platform::RemoveTree("/"));
  EXPECT_TRUE(fs::is_directory(root_));
}

TEST_F(PlatformFileSystem, RemoveTreeReportsWhatItCouldNotRemove) {
  // Root can unlink in a read-only folder, so the failure cannot be produced.
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  fs::create_directories(root_ / "tree" / "locked");
  ASSERT_TRUE(platform::WriteFile(root_ / "tree" / "locked" / "f", "x"));
  // Read and search but no write: the file inside cannot be unlinked.
  fs::permissions(root_ / "tree" / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  Status status = platform::RemoveTree(root_ / "tree");
  ASSERT_FALSE(status);
  // The error names the unlinkat call and the entry that could not be removed.
  EXPECT_EQ(status.error().message(),
            "unlinkat " + (root_ / "tree" / "locked" / "f").string() + ": permission denied");
  // Write permission is restored because TearDown only adds it back on root_ itself.
  fs::permissions(root_ / "tree" / "locked", fs::perms::owner_all);
}

TEST_F(PlatformFileSystem, MakeDirsCreatesParentsAndAcceptsExistingFolders) {
  fs::path deep = root_ / "a" / "b" / "c";
  ASSERT_TRUE(platform::MakeDirs(deep));
  // A second call on existing folders succeeds.
  ASSERT_TRUE(platform::MakeDirs(deep));
  // Parents are made too, 0755 under the 022 umask.
  EXPECT_EQ(platform::Lstat(root_ / "a")->mode, 0755u);
  EXPECT_EQ(platform::Lstat(deep)->mode, 0755u);

  ASSERT_TRUE(platform::WriteFile(root_ / "file", "x"));
  Status blocked = platform::MakeDirs(root_ / "file");
  ASSERT_FALSE(blocked);
  // A file in the way fails with "not a directory", and so does any path below it.
  EXPECT_EQ(blocked.error().message(), "mkdir " + (root_ / "file").string() + ": not a directory");
  EXPECT_FALSE(platform::MakeDirs(root_ / "file" / "below"));
}

TEST_F(PlatformFileSystem, MakeTempDirCreatesPrivateUniqueFolders) {
  Result<fs::path> first = platform::MakeTempDir(root_, ".staging-");
  Result<fs::path> second = platform::MakeTempDir(root_, ".staging-");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->parent_path(), root_);
  std::string name = first->filename().string();
  ASSERT_TRUE(name.starts_with(".staging-"));
  // 9 is the length of ".staging-"; the rest must be digits only.
  std::string digits = name.substr(9);
  EXPECT_FALSE(digits.empty());
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
  // The folder is created 0700, tighter than the umask alone gives.
  EXPECT_EQ(platform::Lstat(*first)->mode, 0700u);
  // A prefix holding "/" is refused, and a missing parent gives a not-exist error.
  EXPECT_FALSE(platform::MakeTempDir(root_, "bad/prefix"));
  EXPECT_TRUE(IsNotExist(platform::MakeTempDir(root_ / "absent", "x").error()));
}

TEST_F(PlatformFileSystem, RenameAndSyncDirectory) {
  ASSERT_TRUE(platform::WriteFile(root_ / "a", "x"));
  ASSERT_TRUE(platform::Rename(root_ / "a", root_ / "b"));
  EXPECT_EQ(Read(root_ / "b"), "x");
  Status missing = platform::Rename(root_ / "a", root_ / "c");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotExist(missing.error()));
  // The rename error names both paths.
  EXPECT_EQ(missing.error().message(), "rename " + (root_ / "a").string() + " " +
                                           (root_ / "c").string() + ": no such file or directory");
  EXPECT_TRUE(platform::SyncDirectory(root_));
  // Syncing a missing folder fails with a not-exist error.
  EXPECT_TRUE(IsNotExist(platform::SyncDirectory(root_ / "absent").error()));
}

}  // namespace
}  // namespace brevault

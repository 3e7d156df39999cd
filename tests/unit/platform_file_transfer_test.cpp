/*
 * Tests that TransferFile copies a file exactly, both when bypassing the cache and when not,
 * reports every copied byte through onBytes, and replaces an existing target. It also checks the
 * target's permission bits and that failures name the step and the path. Each test works in a
 * fresh temporary folder that SetUp makes and TearDown removes.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "platform/file_transfer.h"

namespace brevault {
namespace {

class PlatformFileTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The umask is process wide. Fixing it at 022 makes the 0644 expected for a new target
    // independent of the umask the runner started with, and TearDown puts the old one back.
    previousUmask_ = umask(022);
    Result<fs::path> dir = platform::MakeTempDir("", "file-transfer-test-");
    ASSERT_TRUE(dir) << dir.error().message();
    root_ = *dir;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(root_, ec);
    umask(previousUmask_);
  }

  // Bytes that differ from block to block, so a misplaced block shows.
  static std::string Pattern(size_t size) {
    std::string data(size, '\0');
    // The modulo keeps every byte below 251, and i / 4096 adds one for each further 4096-byte
    // block, so equal offsets in different blocks hold different bytes.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 4096) % 251);
    return data;
  }

  fs::path root_;
  mode_t previousUmask_ = 0;
};

TEST_F(PlatformFileTransfer, CopiesEveryByteWithAndWithoutTheCacheAndReportsThem) {
  // Whole buffers of the direct copy, then a whole block and the tail of a partial one.
  std::string data = Pattern(16 * 1024 * 1024 + 4096 + 123);
  // The source is 16 MiB + 4096 + 123 = 16781435 bytes, the total that the onBytes calls must add
  // up to in each mode.
  ASSERT_TRUE(platform::WriteFile(root_ / "source", data));
  for (bool bypassCache : {true, false}) {
    fs::path target = root_ / (bypassCache ? "direct" : "cached");
    // A longer file in the way is replaced, not overwritten in part.
    ASSERT_TRUE(platform::WriteFile(target, Pattern(data.size() + 5000), 0600));
    uint64_t reported = 0;
    Status copied = platform::TransferFile(
        root_ / "source", target,
        {.bypassCache = bypassCache, .onBytes = [&](uint64_t bytes) { reported += bytes; }});
    ASSERT_TRUE(copied) << copied.error().message();
    EXPECT_EQ(reported, data.size());
    Result<std::string> written = platform::ReadFile(target);
    ASSERT_TRUE(written);
    // The whole content is compared, so any of the longer target's extra 5000 bytes left at the
    // end would make the strings differ.
    EXPECT_TRUE(*written == data) << "bypassCache " << bypassCache;
  }
  Result<platform::FileInfo> fresh = platform::Lstat(root_ / "direct");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->mode, 0600u) << "an existing file keeps its permission bits";
}

TEST_F(PlatformFileTransfer, NewTargetsAreReadableByAllAndEmptySourcesGiveEmptyFiles) {
  ASSERT_TRUE(platform::WriteFile(root_ / "empty", ""));
  // An empty source must still produce a target file, whose 0644 mode is read under the 022 umask
  // set in SetUp.
  ASSERT_TRUE(platform::TransferFile(root_ / "empty", root_ / "copy", {.bypassCache = true}));
  Result<platform::FileInfo> info = platform::Lstat(root_ / "copy");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->size, 0u);
  EXPECT_EQ(info->mode, 0644u);
}

TEST_F(PlatformFileTransfer, FailuresNameTheStepAndThePath) {
  ASSERT_TRUE(platform::WriteFile(root_ / "source", "data"));
  // The link points at the real source, so following it as a target would overwrite "data"; the
  // last check reads the source to show that this did not happen.
  fs::create_symlink(root_ / "source", root_ / "link");
  fs::create_directory(root_ / "folder");
  struct Case {
    fs::path source;
    fs::path target;
    std::string message;
  };
  // Each message reads "open <path>: <reason>". A link at either end fails with the too-many-links
  // error, so neither end is followed, and a folder at either end fails as a directory.
  const Case cases[] = {
      {root_ / "missing", root_ / "t1",
       "open " + (root_ / "missing").string() + ": no such file or directory"},
      {root_ / "link", root_ / "t2",
       "open " + (root_ / "link").string() + ": too many levels of symbolic links"},
      {root_ / "folder", root_ / "t3", "open " + (root_ / "folder").string() + ": is a directory"},
      {root_ / "source", root_ / "folder",
       "open " + (root_ / "folder").string() + ": is a directory"},
      {root_ / "source", root_ / "link",
       "open " + (root_ / "link").string() + ": too many levels of symbolic links"},
  };
  for (bool bypassCache : {true, false}) {
    for (const Case& c : cases) {
      Status copied = platform::TransferFile(c.source, c.target, {.bypassCache = bypassCache});
      ASSERT_FALSE(copied) << c.message;
      EXPECT_EQ(copied.error().message(), c.message);
      // None of these failures may be mistaken for the direct mode being unsupported, in either
      // mode.
      EXPECT_FALSE(copied.error().Is(platform::ErrBypassCacheUnsupported));
    }
  }
  Result<std::string> untouched = platform::ReadFile(root_ / "source");
  ASSERT_TRUE(untouched);
  EXPECT_EQ(*untouched, "data") << "a link as the target is never followed";
}

}  // namespace
}  // namespace brevault

// Reading ahead of the work on what was read: every byte arrives once and in order, and a failure
// on either side stops both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/crypto.h"
#include "platform/file_digest.h"
#include "platform/file_system.h"
#include "platform/read_ahead.h"
#include "support/disk_snapshot.h"
#include "support/temp_dir.h"

namespace brevault::platform {
namespace {

// A stream over `text` that gives at most `most` bytes per read.
ReadPiece Stream(const std::string& text, size_t most, size_t& offset) {
  return [&text, most, &offset](std::span<unsigned char> buffer) -> Result<size_t> {
    size_t count = std::min({buffer.size(), most, text.size() - offset});
    std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(offset), count, buffer.begin());
    offset += count;
    return count;
  };
}

TEST(PlatformReadAhead, EveryByteArrivesOnceInOrderWhateverThePieces) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += static_cast<char>('a' + i % 23);
  for (size_t most : {1000u, 4096u, 7u << 10, 1u << 20}) {
    SCOPED_TRACE(most);
    size_t offset = 0;
    std::string taken;
    Status read = ReadAhead(
        Stream(text, most, offset),
        [&](std::span<const unsigned char> piece) {
          taken.append(piece.begin(), piece.end());
          return Ok();
        },
        8192, 3);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(taken, text);
  }
}

TEST(PlatformReadAhead, AFailureOnEitherSideStopsBoth) {
  std::string text(50000, 'x');
  size_t offset = 0;
  size_t reads = 0;
  Status readFailed = ReadAhead(
      [&](std::span<unsigned char> buffer) -> Result<size_t> {
        if (++reads == 3) return Fail("read /stick/file: input/output error");
        return Stream(text, 4096, offset)(buffer);
      },
      [](std::span<const unsigned char>) { return Ok(); }, 4096, 2);
  ASSERT_FALSE(readFailed);
  EXPECT_EQ(readFailed.error().message(), "read /stick/file: input/output error");

  offset = 0;
  size_t taken = 0;
  Status takeFailed = ReadAhead(
      Stream(text, 4096, offset),
      [&](std::span<const unsigned char>) -> Status {
        return ++taken == 2 ? Status(Fail("hash refused")) : Ok();
      },
      4096, 2);
  ASSERT_FALSE(takeFailed);
  EXPECT_EQ(takeFailed.error().message(), "hash refused");
  EXPECT_EQ(taken, 2u);
  // The reader stopped within the ring's depth of the failed piece.
  EXPECT_LE(offset, 5u * 4096);
}

// The read-ahead digest of a file equals its SHA-256, around the 4 KiB block and the piece size.
TEST(PlatformReadAhead, ADigestReadAheadIsTheFilesSha256) {
  testing::TempDir dir;
  for (size_t size : {0u, 1u, 4095u, 4096u, (4u << 20) - 1, (4u << 20) + 1, (9u << 20) + 3}) {
    SCOPED_TRACE(size);
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 31 % 251);
    testing::WriteText(dir.path() / "file", text);
    int64_t told = 0;
    for (bool bypassCache : {false, true}) {
      told = 0;
      Result<Sha256Digest> digest = Sha256FileReadAhead(
          dir.path() / "file", [&](int64_t bytes) { told += bytes; }, bypassCache);
      ASSERT_TRUE(digest) << digest.error().message();
      EXPECT_EQ(*digest, Sha256(text));
      EXPECT_EQ(told, static_cast<int64_t>(size));
    }
  }
  Result<Sha256Digest> missing = Sha256FileReadAhead(dir.path() / "missing", nullptr, true);
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message(), ::testing::StartsWith("open "));
}

}  // namespace
}  // namespace brevault::platform

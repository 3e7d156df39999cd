/*
 * Computes the SHA-256 digest of a file in one of two ways. Sha256File reads one 1 MiB chunk at a
 * time and hashes each chunk as it arrives. Sha256FileReadAhead hands ReadAhead a reader that
 * fills pieces of up to 4 MiB and a consumer that hashes them. That reader can open the file with
 * O_DIRECT to skip the page cache, and it falls back to cached reads when the file system refuses
 * the open or a read. Both functions pass the size of each hashed piece to onRead when it is set.
 */
#include "platform/file_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/linux/unique_fd.h"
#include "platform/read_ahead.h"

namespace brevault::platform {

namespace {

constexpr size_t kFileChunkSize = 1 << 20;
// Large enough that a stick sees long sequential reads; two pieces in flight keep the reader busy
// while the hasher works.
constexpr size_t kReadAheadPiece = 4 << 20;
constexpr size_t kReadAheadDepth = 3;

// Opened for reading, past the page cache when asked and the file system allows it.
Result<UniqueFd> OpenForDigest(const std::filesystem::path& path, bool bypassCache) {
  if (bypassCache) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT));
    if (fd.valid()) return fd;
    // O_DIRECT is refused with EINVAL or EOPNOTSUPP on file systems that lack it, and only those
    // two errors fall through to a cached open. Any other error, such as ENOENT, is returned at
    // once.
    if (errno != EINVAL && errno != EOPNOTSUPP) {
      return Fail(SystemError("open", path.string(), errno));
    }
  }
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Fail(SystemError("open", path.string(), errno));
  // Only advice: its result is ignored, and a failure here does not stop the read.
  posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

// Fills `buffer` unless the file ends first. A file system that refuses a cache-bypassing read
// gets the rest through the cache.
Result<size_t> ReadFilePiece(int fd, const std::filesystem::path& path,
                             std::span<unsigned char> buffer) {
  size_t filled = 0;
  while (filled < buffer.size()) {
    ssize_t got = read(fd, buffer.data() + filled, buffer.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    // With O_DIRECT, a read whose buffer, offset or length misses the device's alignment fails
    // with EINVAL. Clearing O_DIRECT on the open descriptor lets the same read be retried through
    // the cache, and every later piece then stays cached.
    if (got < 0 && errno == EINVAL && (fcntl(fd, F_GETFL) & O_DIRECT) != 0) {
      if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_DIRECT) != 0) {
        return Fail(SystemError("fcntl", path.string(), errno));
      }
      continue;
    }
    if (got < 0) return Fail(SystemError("read", path.string(), errno));
    // End of file: the short count tells ReadAhead that this is the last piece.
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  return filled;
}

}  // namespace

Result<Sha256Digest> Sha256File(const std::filesystem::path& path,
                                const std::function<void(int64_t)>& onRead) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Fail(SystemError("open", path.string(), errno));
  Sha256Hasher hasher;
  std::vector<unsigned char> chunk(kFileChunkSize);
  while (true) {
    // A short read is hashed as it comes, and only a count of zero ends the loop.
    ssize_t count = read(fd.get(), chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Fail(SystemError("read", path.string(), errno));
    if (count == 0) break;
    hasher.Update(std::span(chunk.data(), static_cast<size_t>(count)));
    // Called once per read, e.g. a 2.5 MiB file read in whole chunks gives 1048576, 1048576 and
    // then 524288.
    if (onRead) onRead(count);
  }
  return hasher.Final();
}

Result<Sha256Digest> Sha256FileReadAhead(const std::filesystem::path& path,
                                         const std::function<void(int64_t)>& onRead,
                                         bool bypassCache) {
  Result<UniqueFd> fd = OpenForDigest(path, bypassCache);
  if (!fd) return Fail(fd.error());
  Sha256Hasher hasher;
  Status read = ReadAhead(
      [&](std::span<unsigned char> buffer) { return ReadFilePiece(fd->get(), path, buffer); },
      [&](std::span<const unsigned char> piece) -> Status {
        hasher.Update(piece);
        if (onRead) onRead(static_cast<int64_t>(piece.size()));
        return Ok();
      },
      kReadAheadPiece, kReadAheadDepth);
  // A failure from ReadFilePiece comes back as ReadAhead's status, and then no digest is produced.
  if (!read) return Fail(read.error());
  return hasher.Final();
}

}  // namespace brevault::platform

#include "platform/file_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/file_stamp_stat.h"
#include "platform/linux/unique_fd.h"

namespace brevault::platform {

const Error ErrBypassCacheUnsupported =
    Error::Sentinel("cache-bypassing writes are not supported here");

namespace {

// Direct I/O wants buffers, offsets and lengths aligned to the device's logical block; 4 KiB
// covers every block size in use.
constexpr size_t kDirectAlignment = 4096;
// Large enough that a USB stick sees long sequential writes; on an NTFS loop volume 8 MiB pieces
// or reading ahead on a second thread were no faster.
constexpr size_t kDirectChunk = 4 * 1024 * 1024;
// The piece of one cached copy step.
constexpr size_t kCachedChunk = 1024 * 1024;

struct FreeDeleter {
  void operator()(char* memory) const { std::free(memory); }
};
using AlignedBuffer = std::unique_ptr<char, FreeDeleter>;

bool RefusesDirectIo(int errnoValue) { return errnoValue == EINVAL || errnoValue == EOPNOTSUPP; }

Error BypassRefused(std::string_view op, const std::filesystem::path& path, int errnoValue) {
  Error reason =
      Error::WithDetail(ErrBypassCacheUnsupported, SystemError("", errnoValue).message());
  return Error::Wrap(std::string(op) + " " + path.string(), reason);
}

struct OpenedSource {
  UniqueFd fd;
  FileStamp stamp;
};

Result<OpenedSource> OpenSource(const std::filesystem::path& source) {
  UniqueFd fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return Fail(SystemError("open", source.string(), errno));
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return Fail(SystemError("stat", source.string(), errno));
  if (S_ISDIR(info.st_mode)) return Fail(SystemError("open", source.string(), EISDIR));
  if (!S_ISREG(info.st_mode)) return Fail("open " + source.string() + ": not a regular file");
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return OpenedSource{std::move(fd), StampOfStat(info)};
}

// Reads until `buffer` is full or the source ends; the count read.
Result<size_t> ReadFull(int fd, const std::filesystem::path& path, char* buffer, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    ssize_t got = ::read(fd, buffer + filled, size - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail(SystemError("read", path.string(), errno));
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  return filled;
}

// Writes the copy's pieces and reports them. Bypassing the cache, whole aligned blocks go straight
// to the medium; the tail that is not a whole block is written through the cache once direct I/O
// is switched off, and the final fdatasync puts it on the medium too.
class TargetWriter {
 public:
  TargetWriter(int fd, const std::filesystem::path& path, const TransferOptions& options)
      : fd_(fd), path_(path), options_(options), direct_(options.bypassCache) {}

  Status Write(const char* data, size_t size) {
    while (size > 0) {
      if (direct_ && size % kDirectAlignment != 0) {
        size_t aligned = size - size % kDirectAlignment;
        if (aligned == 0) {
          if (Status cleared = LeaveDirectIo(); !cleared) return cleared;
          continue;
        }
        if (Status written = WriteSome(data, aligned); !written) return written;
        data += aligned;
        size -= aligned;
        continue;
      }
      if (Status written = WriteSome(data, size); !written) return written;
      size = 0;
    }
    return Ok();
  }

 private:
  // Writes all of `size` bytes, reporting each piece.
  Status WriteSome(const char* data, size_t size) {
    while (size > 0) {
      ssize_t wrote = ::write(fd_, data, size);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) {
        if (direct_ && written_ == 0 && RefusesDirectIo(errno)) {
          return Fail(BypassRefused("write", path_, errno));
        }
        return Fail(SystemError("write", path_.string(), errno));
      }
      data += wrote;
      size -= static_cast<size_t>(wrote);
      written_ += static_cast<uint64_t>(wrote);
      if (options_.onBytes) options_.onBytes(static_cast<uint64_t>(wrote));
      // A short direct write leaves the file offset off the block grid: the rest goes cached.
      if (direct_ && size > 0 && written_ % kDirectAlignment != 0) {
        if (Status cleared = LeaveDirectIo(); !cleared) return cleared;
      }
    }
    return Ok();
  }

  Status LeaveDirectIo() {
    int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT) != 0) {
      return Fail(SystemError("fcntl", path_.string(), errno));
    }
    direct_ = false;
    return Ok();
  }

  int fd_;
  const std::filesystem::path& path_;
  const TransferOptions& options_;
  bool direct_;
  uint64_t written_ = 0;
};

Result<UniqueFd> OpenTarget(const std::filesystem::path& target, bool direct) {
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | (direct ? O_DIRECT : 0);
  UniqueFd fd(::open(target.c_str(), flags, 0644));
  if (fd.valid()) return fd;
  if (direct && RefusesDirectIo(errno)) return Fail(BypassRefused("open", target, errno));
  return Fail(SystemError("open", target.string(), errno));
}

Result<AlignedBuffer> AllocateBuffer(size_t size) {
  void* memory = nullptr;
  if (int failed = ::posix_memalign(&memory, kDirectAlignment, size); failed != 0) {
    return Fail(SystemError("allocate copy buffer", failed));
  }
  return AlignedBuffer(static_cast<char*>(memory));
}

// `hasher`, when set, sees every byte read, so a later read-back need not read the source again.
Status Copy(int in, const std::filesystem::path& source, TargetWriter& writer, size_t chunk,
            Sha256Hasher* hasher) {
  Result<AlignedBuffer> buffer = AllocateBuffer(chunk);
  if (!buffer) return Fail(buffer.error());
  for (;;) {
    Result<size_t> got = ReadFull(in, source, buffer->get(), chunk);
    if (!got) return Fail(got.error());
    if (*got == 0) return Ok();
    if (hasher) hasher->Update(std::string_view(buffer->get(), *got));
    if (Status written = writer.Write(buffer->get(), *got); !written) return written;
    if (*got < chunk) return Ok();
  }
}

}  // namespace

Status TransferFile(const std::filesystem::path& source, const std::filesystem::path& target,
                    const TransferOptions& options) {
  Result<OpenedSource> in = OpenSource(source);
  if (!in) return Fail(in.error());
  Result<UniqueFd> out = OpenTarget(target, options.bypassCache);
  if (!out) return Fail(out.error());
  size_t chunk = options.bypassCache ? kDirectChunk : kCachedChunk;
  TargetWriter writer(out->get(), target, options);
  std::optional<Sha256Hasher> hasher;
  if (options.copied) hasher.emplace();
  if (Status copied = Copy(in->fd.get(), source, writer, chunk, hasher ? &*hasher : nullptr);
      !copied) {
    return copied;
  }
  // Progress of a cache-bypassing copy means "on the medium": the cached tail and the file's
  // metadata are flushed before the copy counts as done.
  if (options.bypassCache && ::fdatasync(out->get()) != 0) {
    return Fail(SystemError("sync", target.string(), errno));
  }
  if (out->Close() != 0) return Fail(SystemError("close", target.string(), errno));
  if (options.copied) *options.copied = CopiedSource{in->stamp, hasher->Final()};
  return Ok();
}

}  // namespace brevault::platform

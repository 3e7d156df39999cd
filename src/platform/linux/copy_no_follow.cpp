// Copying one file without following links at either end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/file_system.h"
#include "platform/linux/unique_fd.h"

namespace brevault::platform {

namespace {

// The buffer CopyBytes reads into: 1 MiB per read.
constexpr size_t kCopyBufferSize = 1 << 20;

Error LinkRefusal() { return Error("file is a symbolic link"); }

// Opens `path` itself for reading: a link or anything but a regular file is refused.
Result<UniqueFd> OpenRegularSource(const fs::path& path, struct stat& st) {
  // O_NONBLOCK keeps a FIFO planted as the source from blocking the open.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    // O_NOFOLLOW makes open fail with ELOOP when the final component is a symbolic link, and that
    // case gets its own message.
    if (errno == ELOOP) return Fail(LinkRefusal());
    return Fail(SystemError("open", path.string(), errno));
  }
  if (fstat(fd.get(), &st) != 0) return Fail(SystemError("stat", path.string(), errno));
  // The check runs on the open descriptor, not the path, so the file read is the one that was
  // checked. Directories, devices and FIFOs are refused here.
  if (!S_ISREG(st.st_mode)) return Fail("file is not a regular file");
  return fd;
}

// lstat compares a link at the destination as itself, not its target. The same device and inode
// means the same file.
bool IsSameFileAs(const struct stat& source, const fs::path& destination) {
  struct stat st {};
  return lstat(destination.c_str(), &st) == 0 && st.st_dev == source.st_dev &&
         st.st_ino == source.st_ino;
}

Result<UniqueFd> CreateDestination(const fs::path& path) {
  // O_TRUNC empties an existing file. A new file gets mode 0644 reduced by the umask, and a link
  // at the destination is refused by O_NOFOLLOW.
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    if (errno == ELOOP) return Fail(LinkRefusal());
    return Fail(SystemError("open", path.string(), errno));
  }
  return fd;
}

Status CopyBytes(int from, int to, const fs::path& source, const fs::path& destination) {
  std::vector<char> buffer(kCopyBufferSize);
  while (true) {
    ssize_t count = read(from, buffer.data(), buffer.size());
    // An interrupted read is simply retried.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Fail(SystemError("read", source.string(), errno));
    if (count == 0) return Ok();
    for (ssize_t done = 0; done < count;) {
      // write may take fewer bytes than asked, so the inner loop resumes at `done` until the whole
      // chunk is written; EINTR retries.
      ssize_t written = write(to, buffer.data() + done, static_cast<size_t>(count - done));
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return Fail(SystemError("write", destination.string(), errno));
      done += written;
    }
  }
}

}  // namespace

std::expected<void, CopyStepFailure> CopyFileNoFollow(const fs::path& source,
                                                      const fs::path& destination) {
  auto failed = [](CopyStep step, const Error& error) {
    return std::unexpected(CopyStepFailure{step, error});
  };
  struct stat sourceStat {};
  Result<UniqueFd> in = OpenRegularSource(source, sourceStat);
  if (!in) return failed(CopyStep::kOpenSource, in.error());
  // Truncating the destination would destroy a source that already is the destination.
  if (IsSameFileAs(sourceStat, destination)) return {};
  Result<UniqueFd> out = CreateDestination(destination);
  if (!out) return failed(CopyStep::kCreateDestination, out.error());
  if (Status copied = CopyBytes(in->get(), out->get(), source, destination); !copied) {
    return failed(CopyStep::kCopy, copied.error());
  }
  // The result of close is checked as part of the copy step, because a write error can first be
  // reported at close.
  if (out->Close() != 0) {
    return failed(CopyStep::kCopy, SystemError("close", destination.string(), errno));
  }
  return {};
}

}  // namespace brevault::platform

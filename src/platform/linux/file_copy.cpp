#include "platform/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "platform/linux/unique_fd.h"

namespace brevault::platform {

namespace {

// The piece read and written when the kernel cannot copy in place.
constexpr size_t kFallbackBuffer = 1024 * 1024;

}  // namespace

struct FileCopier::Impl {
  std::filesystem::path sourcePath;
  std::filesystem::path targetPath;
  UniqueFd source;
  UniqueFd target;
  // Set once copy_file_range failed: every later piece goes through our buffer.
  bool plainCopy = false;
  std::vector<char> buffer;

  std::expected<size_t, CopyFailure> ReadWrite(size_t maxBytes) {
    if (buffer.empty()) buffer.resize(kFallbackBuffer);
    size_t want = std::min(maxBytes, buffer.size());
    ssize_t got;
    do {
      got = ::read(source.get(), buffer.data(), want);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      return std::unexpected(
          CopyFailure{CopyEnd::kSource, SystemError("read", sourcePath.string(), errno)});
    }
    size_t done = 0;
    while (done < static_cast<size_t>(got)) {
      ssize_t wrote = ::write(target.get(), buffer.data() + done, static_cast<size_t>(got) - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) {
        return std::unexpected(
            CopyFailure{CopyEnd::kTarget, SystemError("write", targetPath.string(), errno)});
      }
      done += static_cast<size_t>(wrote);
    }
    return static_cast<size_t>(got);
  }
};

FileCopier::FileCopier(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FileCopier::~FileCopier() = default;

Result<std::unique_ptr<FileCopier>> FileCopier::OpenSource(const std::filesystem::path& source) {
  auto impl = std::make_unique<Impl>();
  impl->sourcePath = source;
  // Without waiting: opening a named pipe would block until someone writes to it.
  impl->source = UniqueFd(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!impl->source.valid()) return Fail(SystemError("open", source.string(), errno));
  struct stat info;
  if (::fstat(impl->source.get(), &info) != 0) {
    return Fail(SystemError("stat", source.string(), errno));
  }
  // A pipe or a device (/dev/zero) never ends; a folder has no bytes to copy.
  if (!S_ISREG(info.st_mode)) {
    return Fail(fmt::format("open {}: not a regular file", source.string()));
  }
  if (::fcntl(impl->source.get(), F_SETFL, 0) != 0) {
    return Fail(SystemError("fcntl", source.string(), errno));
  }
  // Read front to back once: a larger read-ahead window, as cp asks for. Only advice.
  (void)::posix_fadvise(impl->source.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::unique_ptr<FileCopier>(new FileCopier(std::move(impl)));
}

Result<uint64_t> FileCopier::SourceSize() const {
  struct stat info;
  if (::fstat(impl_->source.get(), &info) != 0) {
    return Fail(SystemError("stat", impl_->sourcePath.string(), errno));
  }
  // A folder opens for reading too, but has no bytes to copy.
  if (S_ISDIR(info.st_mode)) return Fail(SystemError("stat", impl_->sourcePath.string(), EISDIR));
  return static_cast<uint64_t>(info.st_size);
}

Status FileCopier::CreateTarget(const std::filesystem::path& target) {
  impl_->targetPath = target;
  impl_->target = UniqueFd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!impl_->target.valid()) return Fail(SystemError("open", target.string(), errno));
  return Ok();
}

std::expected<size_t, CopyFailure> FileCopier::CopySome(size_t maxBytes) {
  if (!impl_->plainCopy) {
    ssize_t copied;
    do {
      copied = ::copy_file_range(impl_->source.get(), nullptr, impl_->target.get(), nullptr,
                                 maxBytes, 0);
    } while (copied < 0 && errno == EINTR);
    if (copied >= 0) return static_cast<size_t>(copied);
    // Not offered here (another file system, an old kernel), or a failure whose end the kernel
    // does not tell: the plain copy does this piece again and names the end that fails.
    impl_->plainCopy = true;
  }
  return impl_->ReadWrite(maxBytes);
}

Status FileCopier::CloseTarget() {
  if (impl_->target.Close() != 0) {
    return Fail(SystemError("close", impl_->targetPath.string(), errno));
  }
  return Ok();
}

}  // namespace brevault::platform

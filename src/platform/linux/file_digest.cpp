#include "platform/file_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/linux/unique_fd.h"

namespace brevault::platform {

namespace {
constexpr size_t kFileChunkSize = 1 << 20;
}  // namespace

Result<Sha256Digest> Sha256File(const std::filesystem::path& path,
                                const std::function<void(int64_t)>& onRead) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Fail(SystemError("open", path.string(), errno));
  Sha256Hasher hasher;
  std::vector<unsigned char> chunk(kFileChunkSize);
  while (true) {
    ssize_t count = read(fd.get(), chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Fail(SystemError("read", path.string(), errno));
    if (count == 0) break;
    hasher.Update(std::span(chunk.data(), static_cast<size_t>(count)));
    if (onRead) onRead(count);
  }
  return hasher.Final();
}

}  // namespace brevault::platform

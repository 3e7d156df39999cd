#include "platform/file_digest.h"

namespace brevault::platform {

// The system halves read the file; a digest without progress is the same read.
Result<Sha256Digest> Sha256File(const std::filesystem::path& path) {
  return Sha256File(path, nullptr);
}

}  // namespace brevault::platform

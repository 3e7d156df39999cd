/*
 * Computes a file's SHA-256 by streaming it through Sha256Hasher in 1 MiB reads. The optional
 * onRead callback gets the byte count of each chunk as it is hashed.
 */
#include "platform/file_digest.h"

#include <windows.h>

#include <vector>

#include "platform/windows/system_error.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace brevault::platform {

namespace {
constexpr DWORD kFileChunkSize = 1 << 20;
}  // namespace

Result<Sha256Digest> Sha256File(const std::filesystem::path& path,
                                const std::function<void(int64_t)>& onRead) {
  windows::UniqueHandle file(CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return Fail(windows::LastError("open", windows::PathText(path)));
  Sha256Hasher hasher;
  std::vector<unsigned char> chunk(kFileChunkSize);
  while (true) {
    DWORD count = 0;
    if (!::ReadFile(file.get(), chunk.data(), kFileChunkSize, &count, nullptr)) {
      return Fail(windows::LastError("read", windows::PathText(path)));
    }
    // A read of zero bytes marks the end of the file, so an empty file hashes no data.
    if (count == 0) break;
    hasher.Update(std::span(chunk.data(), static_cast<size_t>(count)));
    // onRead gets the size of each chunk on its own, not a running total, so a caller tracking
    // progress adds them up.
    if (onRead) onRead(count);
  }
  return hasher.Final();
}

}  // namespace brevault::platform

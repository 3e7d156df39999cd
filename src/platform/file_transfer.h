// Copying one file onto a removable medium with byte-exact progress. Large files may bypass the
// page cache (direct I/O with large aligned buffers), so a multi-gigabyte image neither floods
// the cache nor sits there unwritten while progress says it is done.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "common/crypto.h"
#include "common/error.h"
#include "platform/file_stamp.h"

namespace brevault::platform {

// In the chain when the target's file system refuses cache-bypassing writes before the first
// byte was written; the caller may retry with the cache.
extern const Error ErrBypassCacheUnsupported;

// The source of a finished copy: its stamp as it was opened and the SHA-256 of the bytes copied.
struct CopiedSource {
  FileStamp stamp;
  Sha256Digest digest{};
};

struct TransferOptions {
  bool bypassCache = false;
  // Called on the copying thread with the bytes written since the previous call.
  std::function<void(uint64_t bytes)> onBytes{};
  // When set, filled once the copy succeeded; the bytes are hashed as they pass.
  CopiedSource* copied = nullptr;
};

// Copies the regular file `source` to `target` (created, or replaced when it exists, 0644).
// Errors name the failing step and path ("open <path>: reason", "write <path>: reason").
Status TransferFile(const std::filesystem::path& source, const std::filesystem::path& target,
                    const TransferOptions& options);

}  // namespace brevault::platform

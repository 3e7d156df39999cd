// The system calls the portable file policy (file_system.cpp) is built on; each system's half
// implements them. Only the platform layer uses these.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/error.h"
#include "platform/file_system.h"

namespace brevault::platform::detail {

// Creates `path` afresh (a stale file there is removed first, a link there is never followed),
// writes `data`, flushes it to disk and closes it. On failure the file is removed again.
Status WriteFlushedNewFile(const fs::path& path, std::string_view data, uint32_t mode);

// Flushes a folder's entries to disk; a file system that cannot do that is not an error.
Status FlushFolderEntries(const fs::path& folder);

// Creates one folder: true when created, false when something already exists at `path`.
Result<bool> MakeFolderIfAbsent(const fs::path& path, uint32_t mode);

}  // namespace brevault::platform::detail

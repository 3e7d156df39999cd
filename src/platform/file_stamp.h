// What tells one version of a file from another without reading it: a file rewritten, replaced
// by a rename or given back an old modification time gets a different stamp (the change time
// cannot be set back).
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/error.h"

namespace brevault::platform {

struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;  // since the epoch
  int64_t changedNs = 0;   // the inode's change time
  bool operator==(const FileStamp&) const = default;
};

// The stamp of `path` itself (links are not followed).
Result<FileStamp> StampOf(const std::filesystem::path& path);

}  // namespace brevault::platform

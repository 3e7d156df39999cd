// Listing a folder of the deployment library or of a user selection without following links.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/fs.h"

namespace brevault {

struct AssetEntry {
  std::string name;
  FileKind kind = FileKind::kOther;  // of the entry itself: a link is kSymlink
};

// The entries of `folder` without "." and "..", sorted by name byte by byte. A link as `folder`
// itself is refused by the system ("open <folder>: too many levels of symbolic links").
Result<std::vector<AssetEntry>> listAssetFolder(const std::filesystem::path& folder);

}  // namespace brevault

// Copying user files into the deployment library (script assets, WinPE driver imports). No copy
// follows a symbolic link: a link as a source, as a destination or anywhere inside a copied tree
// is refused.
#pragma once

#include <filesystem>

#include "common/error.h"

namespace brevault {

// Copies the regular file `source` to `destination`, creating the destination's missing parent
// folders (0755) and creating or truncating the destination (0644). The copy is not atomic.
// Errors: "failed to open asset file %q: %w" (also for a link or a special file as the source),
// "failed to create asset folder: %w", "failed to create asset file %q: %w" (also for a link as
// the destination), "failed to copy asset file %q: %w". Callers make sure that no folder between
// their library folder and the destination is a link.
Status copyFileToPath(const std::filesystem::path& source,
                      const std::filesystem::path& destination);

// Copies the folder tree `source` into `destination` (created when missing). The whole tree is
// inspected first, so a refusal leaves the destination untouched: "asset folder %q contains too
// many entries" past 100,000 entries, "asset entry %q is a symbolic link" (also for the source
// itself), "asset entry %q is not a regular file or folder", "asset destination %q is a symbolic
// link" (an existing link where the tree would be written).
Status copyAssetDirectoryTree(const std::filesystem::path& source,
                              const std::filesystem::path& destination);

}  // namespace brevault

// Files the worker made in its workspace, named by the worker for attaching to a script.
#pragma once

#include <filesystem>
#include <string>

#include "common/error.h"

namespace brevault {

// The absolute, link-free path of an existing file inside `workspaceDir`. The asset path must be
// relative ("/" and "\" both separate); a path or link leading out of the workspace, the
// workspace itself and folders are refused.
Result<std::filesystem::path> resolveWorkspaceAssetPath(const std::filesystem::path& workspaceDir,
                                                        const std::string& assetPath);

}  // namespace brevault

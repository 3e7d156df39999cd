// Pruning a script folder down to the assets a save keeps.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "common/error.h"

namespace brevault {

// Relative paths below a script folder, with "/" between elements. Names are compared the way
// the file system compares them: byte for byte here.
using AssetKeepSet = std::set<std::string>;

// Deletes every file (or link) below `folder` whose relative path is not in `keep`, then every
// folder left empty, deepest first; `folder` itself always stays. Links are never followed.
// An absent folder is nothing to do.
Status syncScriptCustomFolder(const std::filesystem::path& folder, const AssetKeepSet& keep);

}  // namespace brevault

// The checks of a script save, run before anything on disk changes: where the asset folder goes
// and what every listed asset will be.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "library/scripts_model.h"
#include "library/scripts_prune.h"

namespace brevault {

// Where a save keeps the script's assets.
struct ScriptFolderMove {
  std::filesystem::path newFolder;
  // Set when the save moves the assets out of a previous folder (a rename), which is removed
  // once the library file is written.
  std::optional<std::filesystem::path> oldFolder;
  bool copyOldFolder = false;  // the previous folder exists and its tree is copied over
};

struct PlannedAsset {
  ScriptAsset stored;
  std::filesystem::path source;  // empty: the file is already at its location
  std::filesystem::path destination;
};

struct AssetPlan {
  std::vector<PlannedAsset> assets;  // in the given order
  AssetKeepSet keep;
};

// The folders of a save of `newName`; `previousName` is the stored name of an updated script.
Result<ScriptFolderMove> planScriptFolderMove(const std::filesystem::path& customFolder,
                                              const std::string& newName,
                                              const std::optional<std::string>& previousName);

// Checks every pending asset (location rule, duplicates, its source or its stored file, and that
// no link or misplaced file sits where it will be written).
Result<AssetPlan> planScriptAssets(const std::filesystem::path& softwaresFolder,
                                   const std::string& scriptName, const ScriptFolderMove& folders,
                                   const std::vector<PendingScriptAsset>& pending);

// How many of the assets' locations (validated against `scriptName`) name an .exe or .msi file.
Result<size_t> countScriptInstallers(const std::string& scriptName,
                                     const std::vector<PendingScriptAsset>& pending);

}  // namespace brevault

// SaveScript: creating and updating a script with its asset folder.
#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "app/app.h"
#include "app/data_layout.h"
#include "common/text.h"
#include "library/asset_copy.h"
#include "library/scripts.h"
#include "library/scripts_save_plan.h"
#include "platform/file_system.h"

namespace brevault {

namespace {

// Bundles SaveScript's arguments. The reference members point at the caller's arguments and are
// valid only during that call, while currentName is its own trimmed copy.
struct SaveRequest {
  std::string currentName;  // trimmed; empty creates a script
  const std::string& name;
  bool autoSoftwareInstall;
  const std::string& scriptContent;
  const std::vector<PendingScriptAsset>& assets;
};

Status CheckContent(const SaveRequest& request, const std::string& newName) {
  // With automatic install off, the script code is the installer, so it must be non-blank. With it
  // on, the code is dropped and the count of installer assets decides.
  if (!request.autoSoftwareInstall) {
    if (TrimSpace(request.scriptContent).empty()) {
      return Fail("script code is required when automatic custom software install is off");
    }
    return Ok();
  }
  Result<size_t> installers = countScriptInstallers(newName, request.assets);
  if (!installers) return Fail(installers.error());
  // None or one installer is allowed: assets setup.exe and driver.MSI count 2 and are refused.
  if (*installers > 1) {
    return Fail(fmt::format(
        "automatic custom software install cannot run multiple installers; {} .exe or .msi "
        "assets were added, so write a PowerShell script to install them instead",
        *installers));
  }
  return Ok();
}

// The index of the updated record (none for a new script), refusing names already taken.
Result<std::optional<size_t>> FindTarget(const std::vector<Script>& scripts,
                                         const std::string& currentName,
                                         const std::string& newName) {
  std::optional<size_t> target;
  if (!currentName.empty()) {
    target = findScriptByName(scripts, currentName);
    if (!target) return Fail(fmt::format("script {} does not exist", Quote(currentName)));
  }
  for (size_t index = 0; index < scripts.size(); ++index) {
    // Comparing the index with an empty optional never matches, so a new script is checked against
    // every record. An update skips its own record, which lets "Tools" be renamed to "tools".
    if (index != target && EqualsIgnoreCase(scripts[index].name, newName)) {
      return Fail(fmt::format("a script with the name {} already exists", Quote(newName)));
    }
  }
  return target;
}

// Everything that writes: the folder copy of a rename, the asset copies and the prune.
Status FillScriptFolder(const std::string& newName, const ScriptFolderMove& folders,
                        const AssetPlan& plan) {
  // The old tree is copied first, so stored assets kept from it are in the new folder before
  // source files are copied over them. The prune runs last and removes both dropped files and
  // carried-over files the plan does not keep.
  if (folders.copyOldFolder) {
    if (Status copied = copyAssetDirectoryTree(*folders.oldFolder, folders.newFolder); !copied) {
      return Fail(fmt::format("failed to move script assets to {}", Quote(newName)),
                  copied.error());
    }
  }
  for (const PlannedAsset& asset : plan.assets) {
    if (asset.source.empty()) continue;
    if (Status copied = copyFileToPath(asset.source, asset.destination); !copied) return copied;
  }
  return syncScriptCustomFolder(folders.newFolder, plan.keep);
}

std::vector<ScriptAsset> SortedAssets(const AssetPlan& plan) {
  std::vector<ScriptAsset> assets;
  for (const PlannedAsset& asset : plan.assets) assets.push_back(asset.stored);
  std::stable_sort(assets.begin(), assets.end(), [](const ScriptAsset& a, const ScriptAsset& b) {
    return ToLowerAscii(a.location) < ToLowerAscii(b.location);
  });
  return assets;
}

// Every check runs before the first write, so a refusal leaves the disk as it was.
Result<Script> SaveLocked(const SaveRequest& request) {
  Result<std::string> newName = validateScriptName(request.name);
  if (!newName) return Fail(newName.error());
  if (Status content = CheckContent(request, *newName); !content) return Fail(content.error());

  Result<std::filesystem::path> libraryPath = scriptsFilePath();
  if (!libraryPath) return Fail(libraryPath.error());
  Result<std::vector<Script>> scripts = readScriptsFile(*libraryPath);
  if (!scripts) return Fail(scripts.error());
  Result<std::optional<size_t>> target = FindTarget(*scripts, request.currentName, *newName);
  if (!target) return Fail(target.error());

  Script record;
  // An update keeps the stored id; an empty stored id, like a new script, gets a fresh one.
  if (*target) record.id = (*scripts)[**target].id;
  if (record.id.empty()) {
    Result<std::string> id = generateScriptID();
    if (!id) return Fail("failed to generate script id", id.error());
    record.id = *id;
  }

  Result<std::filesystem::path> custom = EnsureCustomSoftwareDir();
  if (!custom) return Fail(custom.error());
  std::optional<std::string> previousName;
  if (*target) previousName = (*scripts)[**target].name;
  Result<ScriptFolderMove> folders = planScriptFolderMove(*custom, *newName, previousName);
  if (!folders) return Fail(folders.error());
  // The custom folder's parent is the folder that asset locations are relative to, so
  // "custom/Tools/a.exe" resolves below it.
  Result<AssetPlan> plan =
      planScriptAssets(custom->parent_path(), *newName, *folders, request.assets);
  if (!plan) return Fail(plan.error());

  if (Status filled = FillScriptFolder(*newName, *folders, *plan); !filled)
    return Fail(filled.error());

  record.name = *newName;
  record.autoSoftwareInstall = request.autoSoftwareInstall;
  // Code is stored only with automatic install off; otherwise scriptContent stays empty and the
  // writer omits it.
  if (!request.autoSoftwareInstall) record.scriptContent = request.scriptContent;
  record.assets = SortedAssets(*plan);
  if (*target) {
    (*scripts)[**target] = record;
  } else {
    scripts->push_back(record);
  }
  // The library file is written only after the asset folder is filled, so a failed asset write
  // leaves the stored record as it was.
  if (Status written = writeScriptsFileAtomic(*libraryPath, *scripts); !written) {
    return Fail(written.error());
  }

  // The previous folder goes last, because until the new record is written it is still the folder
  // the stored record points to. A failure here is reported even though the save has already taken
  // effect.
  if (folders->oldFolder) {
    if (Status removed = platform::RemoveTree(*folders->oldFolder); !removed) {
      return Fail(fmt::format("script saved but the previous asset folder {} could not be removed",
                              Quote(folders->oldFolder->string())),
                  removed.error());
    }
  }
  return record;
}

}  // namespace

Result<Script> SaveScript(App& app, const std::string& currentName, const std::string& name,
                          bool autoSoftwareInstall, const std::string& scriptContent,
                          const std::vector<PendingScriptAsset>& assets) {
  SaveRequest request{std::string(TrimSpace(currentName)), name, autoSoftwareInstall, scriptContent,
                      assets};
  // Lock order: the deployment-data lock, then the script-library lock. An update refuses during
  // a flash; a new script waits for the flash to finish.
  std::unique_lock flash(app.flashMu, std::defer_lock);
  // An empty trimmed currentName means a new script, which blocks on flashMu. An update uses
  // try_lock and returns ErrScriptsLockedByFlash at once if the lock is held.
  if (request.currentName.empty()) {
    flash.lock();
  } else if (!flash.try_lock()) {
    return Fail(ErrScriptsLockedByFlash);
  }
  // scriptsMu spans the whole read, change and rewrite of scripts.json, so two saves cannot each
  // read the old list and overwrite the other's record.
  std::lock_guard lock(app.library.scriptsMu);
  return SaveLocked(request);
}

}  // namespace brevault

/*
 * Runs the read-only half of a save. planScriptFolderMove decides which folder the assets end in
 * and whether a previous folder's tree is carried over. planScriptAssets then checks each listed
 * asset against the folders of that move, producing the copy list and the keep set that
 * FillScriptFolder and the prune consume. countScriptInstallers applies the same location rule to
 * count installers.
 */
#include "library/scripts_save_plan.h"

#include <fmt/format.h>
#include <set>

#include "common/path_rules.h"
#include "common/text.h"
#include "library/scripts_rules.h"
#include "platform/file_system.h"

namespace brevault {

namespace {

Status CheckNewFolder(const std::filesystem::path& folder) {
  // Lstat does not follow links, so a link at the script folder path is refused as not a
  // directory; an absent folder passes.
  Result<platform::FileInfo> info = platform::Lstat(folder);
  if (!info) {
    if (IsNotExist(info.error())) return Ok();
    return Fail(fmt::format("failed to inspect script folder {}", Quote(folder.string())),
                info.error());
  }
  if (info->kind != platform::FileKind::kDirectory) {
    return Fail(fmt::format("script folder {} is not a directory", Quote(folder.string())));
  }
  return Ok();
}

// Every existing element on the way from `folder` to `relative` must be a real folder, and the
// last one a regular file.
Status CheckWritePath(const std::filesystem::path& folder, const std::string& relative) {
  std::filesystem::path path = folder;
  std::filesystem::path rel(relative);
  // For "drivers/a.inf" the walk tests folder/drivers, which must be a folder, then
  // folder/drivers/a.inf, which must be a regular file. The first missing element ends the check
  // with success, since nothing below it exists to be in the way.
  for (auto element = rel.begin(); element != rel.end(); ++element) {
    path /= *element;
    bool last = std::next(element) == rel.end();
    Result<platform::FileInfo> info = platform::Lstat(path);
    if (!info) {
      if (IsNotExist(info.error())) return Ok();
      return Fail(fmt::format("failed to inspect asset destination {}", Quote(path.string())),
                  info.error());
    }
    std::string quoted = Quote(path.string());
    // A link at any element is refused whatever its target, since Lstat reports the link itself.
    if (info->kind == platform::FileKind::kSymlink) {
      return Fail(fmt::format("asset destination {} is a symbolic link", quoted));
    }
    if (!last && info->kind != platform::FileKind::kDirectory) {
      return Fail(fmt::format("asset destination {} is not a folder", quoted));
    }
    if (last && info->kind != platform::FileKind::kRegular) {
      return Fail(fmt::format("asset destination {} is not a regular file", quoted));
    }
  }
  return Ok();
}

// The folders whose content ends up in the new folder, so whose layout must suit the asset.
std::vector<std::filesystem::path> ContributingFolders(const ScriptFolderMove& folders) {
  std::vector<std::filesystem::path> result;
  // The old folder comes first, matching the order in which FillScriptFolder fills the new folder.
  if (folders.copyOldFolder) result.push_back(*folders.oldFolder);
  result.push_back(folders.newFolder);
  return result;
}

Status CheckSource(const std::string& source) {
  std::string quoted = Quote(source);
  // A relative path would name whatever lies below the service's working folder.
  if (!std::filesystem::path(source).is_absolute()) {
    return Fail(fmt::format("asset source {} is not an absolute path", quoted));
  }
  // Lstat on the source reports a link as a link, so a linked file is refused rather than copied
  // through. A missing source fails like any other read error.
  Result<platform::FileInfo> info = platform::Lstat(source);
  if (!info) return Fail(fmt::format("failed to read asset source {}", quoted), info.error());
  switch (info->kind) {
    case platform::FileKind::kRegular:
      return Ok();
    case platform::FileKind::kDirectory:
      return Fail(fmt::format("asset source {} is a folder; select individual files", quoted));
    case platform::FileKind::kSymlink:
      return Fail(fmt::format("asset source {} is a symbolic link", quoted));
    default:
      return Fail(fmt::format("asset source {} is not a regular file", quoted));
  }
}

// An asset without a source must already be stored: in the new folder, or in the old folder whose
// tree the save copies over.
Status CheckStoredAsset(const std::string& location, const std::string& relative,
                        const ScriptFolderMove& folders) {
  bool found = false;
  for (const std::filesystem::path& folder : ContributingFolders(folders)) {
    Result<platform::FileInfo> info = platform::Lstat(folder / relative);
    // Any existing entry counts as found, whatever its kind; CheckWritePath later refuses one that
    // is not a regular file.
    if (info) {
      found = true;
    } else if (!IsNotExist(info.error())) {
      return Fail(fmt::format("failed to inspect asset {}", Quote(location)), info.error());
    }
  }
  if (!found) {
    return Fail(
        fmt::format("asset {} was not found in the custom folder; add it again from its source",
                    Quote(location)));
  }
  return Ok();
}

bool IsInstallerName(const std::string& fileName) {
  size_t dot = fileName.rfind('.');
  if (dot == std::string::npos) return false;
  // The extension runs from the last dot and is compared in lower case: "Setup.EXE" counts, while
  // "setup.exe.txt" and "README" do not.
  std::string extension = ToLowerAscii(std::string_view(fileName).substr(dot));
  return extension == ".exe" || extension == ".msi";
}

}  // namespace

Result<ScriptFolderMove> planScriptFolderMove(const std::filesystem::path& customFolder,
                                              const std::string& newName,
                                              const std::optional<std::string>& previousName) {
  ScriptFolderMove move;
  Result<std::filesystem::path> newFolder = scriptCustomFolderPath(customFolder, newName);
  if (!newFolder) return Fail(newFolder.error());
  move.newFolder = *newFolder;
  if (previousName) {
    Result<std::filesystem::path> oldFolder = scriptCustomFolderPath(customFolder, *previousName);
    if (!oldFolder) return Fail(oldFolder.error());
    // An unchanged name gives the same path, so a save without a rename leaves oldFolder unset.
    if (*oldFolder != *newFolder) {
      Result<platform::FileInfo> info = platform::Lstat(*oldFolder);
      if (!info && !IsNotExist(info.error())) {
        return Fail(
            fmt::format("failed to inspect previous script folder {}", Quote(oldFolder->string())),
            info.error());
      }
      // An old path that is absent or not a folder still becomes oldFolder, but with copyOldFolder
      // false.
      bool isFolder = info && info->kind == platform::FileKind::kDirectory;
      // A rename in letter case only, on a file system that ignores case, keeps the one folder.
      if (!isFolder || !platform::IsSameFile(*oldFolder, *newFolder).value_or(false)) {
        move.oldFolder = *oldFolder;
        move.copyOldFolder = isFolder;
      }
    }
  }
  if (Status checked = CheckNewFolder(move.newFolder); !checked) return Fail(checked.error());
  return move;
}

Result<AssetPlan> planScriptAssets(const std::filesystem::path& softwaresFolder,
                                   const std::string& scriptName, const ScriptFolderMove& folders,
                                   const std::vector<PendingScriptAsset>& pending) {
  AssetPlan plan;
  std::set<std::string> seen;
  std::string prefix = scriptCustomFolderRelativePath(scriptName) + "/";
  for (const PendingScriptAsset& asset : pending) {
    Result<std::string> location = validateScriptAssetLocation(scriptName, asset.location);
    if (!location) return Fail(location.error());
    // Duplicates are found without regard to case: "custom/Tools/A.exe" listed after
    // "custom/Tools/a.exe" is refused.
    if (!seen.insert(ToLowerAscii(*location)).second) {
      return Fail(fmt::format("asset {} is listed more than once", Quote(*location)));
    }
    // Removing the prefix gives the keep-set form: "custom/Tools/drivers/a.inf" becomes
    // "drivers/a.inf".
    std::string relative = location->substr(prefix.size());
    std::string source(TrimSpace(asset.sourcePath));
    if (!source.empty()) {
      if (Status checked = CheckSource(source); !checked) return Fail(checked.error());
    } else if (Status stored = CheckStoredAsset(*location, relative, folders); !stored) {
      return Fail(stored.error());
    }
    // Both folders are checked because the old tree is copied into the new folder, so a link or
    // misplaced file in either would end up where the asset is written.
    for (const std::filesystem::path& folder : ContributingFolders(folders)) {
      if (Status writable = CheckWritePath(folder, relative); !writable) {
        return Fail(writable.error());
      }
    }
    plan.keep.insert(relative);
    plan.assets.push_back(
        {{std::string(BaseName(*location)), *location}, source, softwaresFolder / *location});
  }
  return plan;
}

Result<size_t> countScriptInstallers(const std::string& scriptName,
                                     const std::vector<PendingScriptAsset>& pending) {
  size_t installers = 0;
  for (const PendingScriptAsset& asset : pending) {
    // Locations are validated here too, so CheckContent can reject a bad location before the
    // library is read.
    Result<std::string> location = validateScriptAssetLocation(scriptName, asset.location);
    if (!location) return Fail(location.error());
    if (IsInstallerName(std::string(BaseName(*location)))) ++installers;
  }
  return installers;
}

}  // namespace brevault

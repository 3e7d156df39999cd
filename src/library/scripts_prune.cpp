/*
 * Prunes a script folder in two passes. A full recursive scan first records every folder and every
 * non-folder entry missing from the keep set, and those entries are deleted only after the whole
 * scan succeeds. The recorded folders are then visited longest path first, and each is removed
 * only if it has become empty, so folders still holding kept files survive.
 */
#include "library/scripts_prune.h"

#include <fmt/format.h>
#include <algorithm>
#include <vector>

#include "platform/file_system.h"

namespace brevault {

namespace {

struct FolderScan {
  std::vector<std::string> folders;  // relative paths, "." for the script folder itself
  std::vector<std::string> staleFiles;
};

std::string JoinRelative(const std::string& parent, const std::string& name) {
  // Relative paths start without a "./" prefix, so they match keep-set entries: a file a.inf in
  // folder drivers becomes "drivers/a.inf".
  return parent == "." ? name : parent + "/" + name;
}

std::filesystem::path Resolve(const std::filesystem::path& folder, const std::string& relative) {
  return relative == "." ? folder : folder / relative;
}

Status Scan(const std::filesystem::path& folder, const std::string& relative,
            const AssetKeepSet& keep, FolderScan& scan) {
  scan.folders.push_back(relative);
  Result<std::vector<platform::FolderEntry>> entries =
      platform::ListFolder(Resolve(folder, relative));
  if (!entries) return Fail(entries.error());
  for (const platform::FolderEntry& entry : *entries) {
    std::string child = JoinRelative(relative, entry.name);
    if (entry.kind == platform::FileKind::kDirectory) {
      // Any entry not reported as a directory, a link included, is handled as a file and checked
      // against the keep set.
      if (Status scanned = Scan(folder, child, keep, scan); !scanned) return scanned;
    } else if (!keep.contains(child)) {
      scan.staleFiles.push_back(child);
    }
  }
  return Ok();
}

Status RemoveEmptyFolder(const std::filesystem::path& path) {
  Result<std::vector<platform::FolderEntry>> entries = platform::ListFolder(path);
  if (!entries) {
    return Fail(fmt::format("failed to read asset folder {}", Quote(path.string())),
                entries.error());
  }
  if (!entries->empty()) return Ok();
  if (Status removed = platform::RemoveEntry(path); !removed) {
    return Fail(fmt::format("failed to remove empty asset folder {}", Quote(path.string())),
                removed.error());
  }
  return Ok();
}

}  // namespace

Status syncScriptCustomFolder(const std::filesystem::path& folder, const AssetKeepSet& keep) {
  std::string quoted = Quote(folder.string());
  // Lstat reports a link at `folder` as a link, so it fails the directory test below rather than
  // being followed.
  Result<platform::FileInfo> info = platform::Lstat(folder);
  if (!info) {
    if (IsNotExist(info.error())) return Ok();
    return Fail(fmt::format("failed to inspect script folder {}", quoted), info.error());
  }
  if (info->kind != platform::FileKind::kDirectory) {
    return Fail(fmt::format("script folder {} is not a directory", quoted));
  }

  FolderScan scan;
  if (Status scanned = Scan(folder, ".", keep, scan); !scanned) {
    return Fail(fmt::format("failed to scan script folder {}", quoted), scanned.error());
  }
  for (const std::string& relative : scan.staleFiles) {
    std::filesystem::path path = folder / relative;
    if (Status removed = platform::RemoveEntry(path); !removed) {
      return Fail(fmt::format("failed to remove stale asset file {}", Quote(path.string())),
                  removed.error());
    }
  }
  // Each child path is its parent's path plus "/" and a name. Sorting by length, longest first,
  // therefore puts every folder before its parent, and an emptied child is gone before its parent
  // is tested.
  std::stable_sort(scan.folders.begin(), scan.folders.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& relative : scan.folders) {
    if (relative == ".") continue;
    if (Status removed = RemoveEmptyFolder(folder / relative); !removed) return removed;
  }
  return Ok();
}

}  // namespace brevault

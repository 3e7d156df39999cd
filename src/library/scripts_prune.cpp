#include "library/scripts_prune.h"

#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/fs.h"
#include "library/asset_entries.h"

namespace brevault {

namespace {

struct FolderScan {
  std::vector<std::string> folders;  // relative paths, "." for the script folder itself
  std::vector<std::string> staleFiles;
};

std::string JoinRelative(const std::string& parent, const std::string& name) {
  return parent == "." ? name : parent + "/" + name;
}

std::filesystem::path Resolve(const std::filesystem::path& folder, const std::string& relative) {
  return relative == "." ? folder : folder / relative;
}

Status Scan(const std::filesystem::path& folder, const std::string& relative,
            const AssetKeepSet& keep, FolderScan& scan) {
  scan.folders.push_back(relative);
  Result<std::vector<AssetEntry>> entries = listAssetFolder(Resolve(folder, relative));
  if (!entries) return Fail(entries.error());
  for (const AssetEntry& entry : *entries) {
    std::string child = JoinRelative(relative, entry.name);
    if (entry.kind == FileKind::kDirectory) {
      if (Status scanned = Scan(folder, child, keep, scan); !scanned) return scanned;
    } else if (!keep.contains(child)) {
      scan.staleFiles.push_back(child);
    }
  }
  return Ok();
}

Status RemoveEmptyFolder(const std::filesystem::path& path) {
  Result<std::vector<AssetEntry>> entries = listAssetFolder(path);
  if (!entries) {
    return Fail(fmt::format("failed to read asset folder {}", Quote(path.string())),
                entries.error());
  }
  if (!entries->empty()) return Ok();
  if (rmdir(path.c_str()) != 0) {
    return Fail(fmt::format("failed to remove empty asset folder {}", Quote(path.string())),
                SystemError("remove", path.string(), errno));
  }
  return Ok();
}

}  // namespace

Status syncScriptCustomFolder(const std::filesystem::path& folder, const AssetKeepSet& keep) {
  std::string quoted = Quote(folder.string());
  Result<FileInfo> info = Lstat(folder);
  if (!info) {
    if (IsNotExist(info.error())) return Ok();
    return Fail(fmt::format("failed to inspect script folder {}", quoted), info.error());
  }
  if (info->kind != FileKind::kDirectory) {
    return Fail(fmt::format("script folder {} is not a directory", quoted));
  }

  FolderScan scan;
  if (Status scanned = Scan(folder, ".", keep, scan); !scanned) {
    return Fail(fmt::format("failed to scan script folder {}", quoted), scanned.error());
  }
  for (const std::string& relative : scan.staleFiles) {
    std::filesystem::path path = folder / relative;
    if (unlink(path.c_str()) != 0) {
      return Fail(fmt::format("failed to remove stale asset file {}", Quote(path.string())),
                  SystemError("remove", path.string(), errno));
    }
  }
  std::stable_sort(scan.folders.begin(), scan.folders.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& relative : scan.folders) {
    if (relative == ".") continue;
    if (Status removed = RemoveEmptyFolder(folder / relative); !removed) return removed;
  }
  return Ok();
}

}  // namespace brevault

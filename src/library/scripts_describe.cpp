// DescribeAssetPaths: the tree of files and folders the user picked or dropped.
#include <fmt/format.h>
#include <algorithm>

#include "common/fs.h"
#include "common/text.h"
#include "library/asset_entries.h"
#include "library/scripts.h"

namespace brevault {

namespace {

constexpr size_t kMaxSelectionEntries = 100000;

// The last element of a path as the user sees it ("/a/b/" gives "b").
std::string LastElement(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || path == "/") return std::string(path);
  return std::string(path.substr(slash + 1));
}

// Folders before files, then by lower-cased name.
void sortDirectoryEntries(std::vector<AssetEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const AssetEntry& a, const AssetEntry& b) {
    bool aFolder = a.kind == FileKind::kDirectory;
    bool bFolder = b.kind == FileKind::kDirectory;
    if (aFolder != bFolder) return aFolder;
    return ToLowerAscii(a.name) < ToLowerAscii(b.name);
  });
}

class SelectionDescriber {
 public:
  Result<ScriptAssetNode> Describe(const std::string& path, const std::string& relativePath) {
    Result<FileInfo> info = Lstat(path);
    if (!info) {
      return Fail(fmt::format("failed to read asset path {}", Quote(path)), info.error());
    }
    if (info->kind == FileKind::kSymlink) {
      return Fail(fmt::format("asset path {} is a symbolic link", Quote(path)));
    }
    if (++count_ > kMaxSelectionEntries) return Fail("asset selection contains too many entries");

    ScriptAssetNode node;
    node.name = LastElement(path);
    node.isDirectory = info->kind == FileKind::kDirectory;
    node.relativePath = relativePath;
    if (!node.isDirectory) return node;

    Result<std::vector<AssetEntry>> entries = listAssetFolder(path);
    if (!entries) {
      return Fail(fmt::format("failed to read asset folder {}", Quote(path)), entries.error());
    }
    sortDirectoryEntries(*entries);
    for (const AssetEntry& entry : *entries) {
      std::string childRelative =
          relativePath.empty() ? entry.name : relativePath + "/" + entry.name;
      std::string childPath = path.ends_with('/') ? path + entry.name : path + "/" + entry.name;
      Result<ScriptAssetNode> child = Describe(childPath, childRelative);
      if (!child) return Fail(child.error());
      node.children.push_back(std::move(*child));
    }
    return node;
  }

 private:
  size_t count_ = 0;  // shared by every path of one call
};

}  // namespace

Result<std::vector<ScriptAssetNode>> DescribeAssetPaths(App&,
                                                        const std::vector<std::string>& paths) {
  SelectionDescriber describer;
  std::vector<ScriptAssetNode> nodes;
  for (const std::string& given : paths) {
    std::string path(TrimSpace(given));
    if (path.empty()) continue;
    Result<ScriptAssetNode> node = describer.Describe(path, "");
    if (!node) return Fail(node.error());
    nodes.push_back(std::move(*node));
  }
  return nodes;
}

}  // namespace brevault

// DescribeAssetPaths: the tree of files and folders the user picked or dropped.
#include <fmt/format.h>
#include <algorithm>

#include "common/path_rules.h"
#include "common/text.h"
#include "library/scripts.h"
#include "platform/file_system.h"
#include "platform/tree_walk.h"

namespace brevault {

namespace {

// The last element of a path as the user sees it ("/a/b/" gives "b"; "/" stays "/").
std::string NameOf(std::string_view path) {
  std::string_view name = BaseName(path);
  return std::string(name.empty() ? path : name);
}

// Returns Ok for every kind except a link, so it can serve as the callback for tree reads.
Status RefuseLink(const fs::path& path, platform::FileKind kind) {
  if (kind != platform::FileKind::kSymlink) return Ok();
  return Fail(fmt::format("asset path {} is a symbolic link", Quote(path.string())));
}

// One entry budget serves every path of one call.
platform::TreeWalker SelectionWalker() {
  return platform::TreeWalker({
      .order = platform::WalkOrder::kFoldersFirst,
      .tooManyEntries = "asset selection contains too many entries",
      .listFailed =
          [](const fs::path& folder, const Error& cause) {
            return Error::Wrap(
                fmt::format("failed to read asset folder {}", Quote(folder.string())), cause);
          },
  });
}

Result<ScriptAssetNode> DescribePath(const std::string& path, platform::TreeWalker& walker) {
  Result<platform::FileInfo> info = platform::Lstat(path);
  if (!info) return Fail(fmt::format("failed to read asset path {}", Quote(path)), info.error());
  if (Status allowed = RefuseLink(path, info->kind); !allowed) return Fail(allowed.error());
  // The selected path itself counts against the shared budget before its contents, so many plain
  // files can also exhaust it.
  if (Status counted = walker.Count(); !counted) return Fail(counted.error());

  ScriptAssetNode node{NameOf(path), info->kind == platform::FileKind::kDirectory, "", {}};
  // Anything that is not a directory, including special files, becomes a leaf node here.
  if (!node.isDirectory) return node;
  // Children are read with the same walker, folders first, and a link at any depth fails the whole
  // path.
  Result<std::vector<ScriptAssetNode>> children = platform::ReadFileTree(
      walker, path, "",
      [](const platform::WalkEntry& entry) { return RefuseLink(entry.path, entry.kind); });
  if (!children) return Fail(children.error());
  node.children = std::move(*children);
  return node;
}

}  // namespace

Result<std::vector<ScriptAssetNode>> DescribeAssetPaths(App&,
                                                        const std::vector<std::string>& paths) {
  platform::TreeWalker walker = SelectionWalker();
  std::vector<ScriptAssetNode> nodes;
  for (const std::string& given : paths) {
    // The trimmed path is the one inspected, and the node's name also comes from it.
    std::string path(TrimSpace(given));
    if (path.empty()) continue;
    Result<ScriptAssetNode> node = DescribePath(path, walker);
    // The first failing path fails the whole call, and nodes already built are dropped.
    if (!node) return Fail(node.error());
    nodes.push_back(std::move(*node));
  }
  return nodes;
}

}  // namespace brevault

// The one way to walk a folder tree: links are never followed or entered, every entry counts
// against one limit (shared by all walks of one walker, so a selection of several folders has one
// budget), and parents come before their children.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/file_tree.h"
#include "platform/file_system.h"

namespace brevault::platform {

// The limit the libraries use for one listing, import or copy.
inline constexpr size_t kMaxTreeEntries = 100000;

struct WalkEntry {
  fs::path path;             // the entry itself
  std::string relativePath;  // below the walk's root (after the caller's base), joined with "/"
  std::string name;
  FileKind kind = FileKind::kOther;
  size_t depth = 0;  // 0 for the root's own entries
};

enum class WalkOrder {
  kByName,        // byte order of the names
  kFoldersFirst,  // folders, then files; each group by lower-cased name, then byte order
};

struct WalkOptions {
  size_t maxEntries = kMaxTreeEntries;
  WalkOrder order = WalkOrder::kByName;
  // The error once an entry passes the limit.
  std::string tooManyEntries = "too many entries";
  // Wraps the failure to list `folder`; unset: the system's error as it is.
  std::function<Error(const fs::path& folder, const Error& cause)> listFailed{};
};

// Sorts one folder's entries in the given order.
void SortFolderEntries(std::vector<FolderEntry>& entries, WalkOrder order);

class TreeWalker {
 public:
  using Visit = std::function<Status(const WalkEntry&)>;

  explicit TreeWalker(WalkOptions options) : options_(std::move(options)) {}

  // Visits every entry below `root` (not `root` itself) depth first. A link is visited but never
  // entered. The first error of `visit`, of a listing or of the limit ends the walk.
  Status Walk(const fs::path& root, std::string_view relativeBase, const Visit& visit);

  // Counts one entry the caller handles itself (a selected path); fails past the limit.
  Status Count();

 private:
  Status WalkFolder(const fs::path& folder, const std::string& relative, size_t depth,
                    const Visit& visit);

  WalkOptions options_;
  size_t visited_ = 0;
};

// The tree below `root` as nodes. `check` sees every entry first and may refuse it (a link, an
// entry of another kind).
Result<std::vector<FileTreeNode>> ReadFileTree(TreeWalker& walker, const fs::path& root,
                                               std::string_view relativeBase,
                                               const TreeWalker::Visit& check);

}  // namespace brevault::platform

/*
 * Walks a folder tree depth first and calls a visitor for each entry, parents before their
 * children. Each folder's listing is sorted on its own, and every entry is counted against one
 * limit held by the walker, so repeated walks and Count calls draw on one budget. Listing errors,
 * the limit and visitor errors all end the walk at once. ReadFileTree turns one walk into nested
 * nodes, keeping a stack of pointers to the child list that is open at each depth.
 */
#include "platform/tree_walk.h"

#include <algorithm>

#include "common/text.h"
#include "platform/utf8_path.h"

namespace brevault::platform {

namespace {

// Always joins with "/", whatever the system's separator is. For example, base "docs" and name
// "a.txt" give "docs/a.txt", and an empty base gives just "a.txt".
std::string JoinRelative(std::string_view base, std::string_view name) {
  if (base.empty()) return std::string(name);
  std::string joined(base);
  joined += '/';
  joined += name;
  return joined;
}

}  // namespace

void SortFolderEntries(std::vector<FolderEntry>& entries, WalkOrder order) {
  if (order == WalkOrder::kByName) {
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return;
  }
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
    bool aFolder = a.kind == FileKind::kDirectory;
    bool bFolder = b.kind == FileKind::kDirectory;
    // When exactly one of the two is a folder, `a` goes first only if `a` is that folder.
    if (aFolder != bFolder) return aFolder;
    std::string aLower = ToLowerAscii(a.name);
    std::string bLower = ToLowerAscii(b.name);
    // Case-blind on ASCII letters, so "b.txt" sorts before "C.txt". Names equal after lowering,
    // such as "A" and "a", fall back to byte order, which puts "A" first.
    if (aLower != bLower) return aLower < bLower;
    return a.name < b.name;  // a stable order for "A" and "a"
  });
}

Status TreeWalker::Count() {
  // visited_ is never reset, so the limit covers every Walk and Count on this walker. With
  // maxEntries 100000, the 100001st entry fails. The counter is incremented even when the check
  // fails.
  if (++visited_ > options_.maxEntries) return Fail(options_.tooManyEntries);
  return Ok();
}

Status TreeWalker::Walk(const fs::path& root, std::string_view relativeBase, const Visit& visit) {
  return WalkFolder(root, std::string(relativeBase), 0, visit);
}

Status TreeWalker::WalkFolder(const fs::path& folder, const std::string& relative, size_t depth,
                              const Visit& visit) {
  Result<std::vector<FolderEntry>> entries = ListFolder(folder);
  if (!entries) {
    // The caller's hook can add context, such as the folder, to the system's error.
    if (options_.listFailed) return Fail(options_.listFailed(folder, entries.error()));
    return Fail(entries.error());
  }
  SortFolderEntries(*entries, options_.order);
  for (const FolderEntry& entry : *entries) {
    // The count comes before the visit, so an entry past the limit is never shown to `visit`.
    if (Status counted = Count(); !counted) return counted;
    WalkEntry walked{folder / PathFromUtf8(entry.name), JoinRelative(relative, entry.name),
                     entry.name, entry.kind, depth};
    // The visit comes before any descent, which keeps parents ahead of their children. A failure
    // from any depth returns straight up through every level.
    if (Status visited = visit(walked); !visited) return visited;
    // Only entries listed as folders are entered; every other kind is visited and then passed
    // over.
    if (entry.kind == FileKind::kDirectory) {
      if (Status below = WalkFolder(walked.path, walked.relativePath, depth + 1, visit); !below) {
        return below;
      }
    }
  }
  return Ok();
}

Result<std::vector<FileTreeNode>> ReadFileTree(TreeWalker& walker, const fs::path& root,
                                               std::string_view relativeBase,
                                               const TreeWalker::Visit& check) {
  std::vector<FileTreeNode> top;
  // The open folder at each depth; a deeper slot is dropped before its parent list grows, so no
  // pointer outlives a reallocation.
  std::vector<std::vector<FileTreeNode>*> open{&top};
  Status walked = walker.Walk(root, relativeBase, [&](const WalkEntry& entry) -> Status {
    if (Status allowed = check(entry); !allowed) return allowed;
    // Cutting `open` to depth+1 slots drops the slots of deeper folders that are already finished.
    // For example, after child a/b at depth 1, the next depth-0 entry shrinks `open` to 1 slot, so
    // open.back() is the list that entry belongs in.
    open.resize(entry.depth + 1);
    bool isDirectory = entry.kind == FileKind::kDirectory;
    open.back()->push_back({entry.name, isDirectory, entry.relativePath, {}});
    // This points into the parent list just grown. It stays valid because that list can only grow
    // again after a resize has dropped this slot.
    if (isDirectory) open.push_back(&open.back()->back().children);
    return Ok();
  });
  // On failure the partly built tree is thrown away.
  if (!walked) return Fail(walked.error());
  return top;
}

}  // namespace brevault::platform

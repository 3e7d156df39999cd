/*
 * Copies user files without following links. copyFileToPath creates the missing parent folders,
 * copies with CopyFileNoFollow and words the error by the step that failed. copyAssetDirectoryTree
 * first builds a plan with PlanTreeCopy. The walker counts the entries, then the root and each
 * walked entry are checked for their own kind and for what already sits at their destination. Only
 * when the whole plan passes are folders created and files copied, in plan order with the root
 * first.
 */
#include "library/asset_copy.h"

#include <fmt/format.h>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/tree_walk.h"

namespace brevault {

namespace {

// "." stands for the root, so the root maps to `base` itself rather than to `base/.`.
std::filesystem::path Join(const std::filesystem::path& base,
                           const std::filesystem::path& relative) {
  return relative == "." ? base : base / relative;
}

struct TreeEntry {
  std::filesystem::path relative;  // "." for the tree's root
  bool isDirectory = false;
};

// Checks one entry of the planned tree copy against its destination, which must not be a link
// and must have the entry's kind when it already exists.
Status CheckDestination(const std::filesystem::path& destination, bool isDirectory) {
  // Lstat does not follow links, so a link at the destination is seen as a link. A missing
  // destination passes because it will be created; any other Lstat error fails.
  Result<platform::FileInfo> info = platform::Lstat(destination);
  if (!info) return IsNotExist(info.error()) ? Ok() : Fail(info.error());
  std::string quoted = Quote(destination.string());
  if (info->kind == platform::FileKind::kSymlink) {
    return Fail(fmt::format("asset destination {} is a symbolic link", quoted));
  }
  if (isDirectory && info->kind != platform::FileKind::kDirectory) {
    return Fail(fmt::format("asset destination {} is not a folder", quoted));
  }
  if (!isDirectory && info->kind != platform::FileKind::kRegular) {
    return Fail(fmt::format("asset destination {} is not a regular file", quoted));
  }
  return Ok();
}

// Lists the whole tree (the source itself first) and checks every destination before anything
// is written, so a refusal leaves the destination untouched.
Result<std::vector<TreeEntry>> PlanTreeCopy(const std::filesystem::path& source,
                                            const std::filesystem::path& destination) {
  Result<platform::FileInfo> root = platform::Lstat(source);
  if (!root) return Fail(root.error());
  // Only a regular-file source is refused here. A link or special source goes on to `add`, which
  // refuses it with the entry wording.
  if (root->kind == platform::FileKind::kRegular) {
    return Fail(fmt::format("asset folder {} is not a folder", Quote(source.string())));
  }
  platform::TreeWalker walker({
      .tooManyEntries =
          fmt::format("asset folder {} contains too many entries", Quote(source.string())),
  });
  std::vector<TreeEntry> entries;
  auto add = [&](const std::filesystem::path& relative, platform::FileKind kind) -> Status {
    std::filesystem::path path = Join(source, relative);
    if (kind == platform::FileKind::kSymlink) {
      return Fail(fmt::format("asset entry {} is a symbolic link", Quote(path.string())));
    }
    if (kind != platform::FileKind::kDirectory && kind != platform::FileKind::kRegular) {
      return Fail(
          fmt::format("asset entry {} is not a regular file or folder", Quote(path.string())));
    }
    bool isDirectory = kind == platform::FileKind::kDirectory;
    if (Status checked = CheckDestination(Join(destination, relative), isDirectory); !checked) {
      return checked;
    }
    entries.push_back({relative, isDirectory});
    return Ok();
  };
  // The entry count is checked before any entry, so an oversized tree is refused before any
  // destination is inspected.
  if (Status counted = walker.Count(); !counted) return Fail(counted.error());
  // The root goes in first as ".", so its destination folder is checked and created before
  // anything inside it.
  if (Status added = add(".", root->kind); !added) return Fail(added.error());
  Status walked = walker.Walk(source, "", [&](const platform::WalkEntry& entry) {
    return add(entry.relativePath, entry.kind);
  });
  if (!walked) return Fail(walked.error());
  return entries;
}

}  // namespace

Status copyFileToPath(const std::filesystem::path& source,
                      const std::filesystem::path& destination) {
  if (Status made = platform::MakeDirs(destination.parent_path()); !made) {
    return Fail("failed to create asset folder", made.error());
  }
  auto copied = platform::CopyFileNoFollow(source, destination);
  if (copied) return Ok();
  // kCopy, and any step not listed, ends at the generic "failed to copy" message below.
  switch (copied.error().step) {
    case platform::CopyStep::kOpenSource:
      return Fail(fmt::format("failed to open asset file {}", Quote(source.string())),
                  copied.error().error);
    case platform::CopyStep::kCreateDestination:
      return Fail(fmt::format("failed to create asset file {}", Quote(destination.string())),
                  copied.error().error);
    case platform::CopyStep::kCopy:
      break;
  }
  return Fail(fmt::format("failed to copy asset file {}", Quote(source.string())),
              copied.error().error);
}

Status copyAssetDirectoryTree(const std::filesystem::path& source,
                              const std::filesystem::path& destination) {
  Result<std::vector<TreeEntry>> plan = PlanTreeCopy(source, destination);
  if (!plan) return Fail(plan.error());
  // The plan only guards against refusals. A write that fails part-way through this loop leaves
  // the earlier folders and files in place.
  for (const TreeEntry& entry : *plan) {
    std::filesystem::path target = Join(destination, entry.relative);
    if (entry.isDirectory) {
      if (Status made = platform::MakeDirs(target); !made) {
        return Fail(fmt::format("failed to create asset folder {}", Quote(target.string())),
                    made.error());
      }
    } else if (Status copied = copyFileToPath(Join(source, entry.relative), target); !copied) {
      return copied;
    }
  }
  return Ok();
}

}  // namespace brevault

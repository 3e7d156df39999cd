#include <fmt/format.h>

#include <limits>

#include "platform/file_system.h"
#include "platform/tree_walk.h"
#include "usb/copy_engine.h"

namespace brevault::usb {

namespace {

// Folders are created, regular files copied; a link would be followed by the copy, and devices
// or pipes have no bytes to copy, so both are refused before anything is written.
Status CheckCopyable(const platform::WalkEntry& entry) {
  switch (entry.kind) {
    case platform::FileKind::kDirectory:
    case platform::FileKind::kRegular:
      return Ok();
    case platform::FileKind::kSymlink:
      return Fail(fmt::format("cannot copy symbolic link {}", Quote(entry.path.string())));
    case platform::FileKind::kOther:
      break;
  }
  return Fail(fmt::format("cannot copy special file {}", Quote(entry.path.string())));
}

void AddFile(DirectoryCopyPlan& plan, DirectoryCopyFile file) {
  plan.totalBytes += file.sizeBytes;
  plan.totalFiles += 1;
  if (file.sizeBytes >= kLargeFileThreshold) {
    plan.largeFiles.push_back(std::move(file));
  } else {
    plan.smallFiles.push_back(std::move(file));
  }
}

}  // namespace

Result<DirectoryCopyPlan> planDirectoryCopy(const std::filesystem::path& source,
                                            const std::filesystem::path& destination) {
  DirectoryCopyPlan plan;
  plan.directories.push_back(destination);
  // A flash copies whatever the user collected: no entry limit.
  platform::TreeWalker walker({.maxEntries = std::numeric_limits<size_t>::max()});
  Status walked = walker.Walk(source, "", [&](const platform::WalkEntry& entry) -> Status {
    if (Status copyable = CheckCopyable(entry); !copyable) return copyable;
    std::filesystem::path target = destination / entry.relativePath;
    if (entry.kind == platform::FileKind::kDirectory) {
      plan.directories.push_back(std::move(target));
      return Ok();
    }
    Result<platform::FileInfo> info = platform::Lstat(entry.path);
    if (!info) return Fail(info.error());
    AddFile(plan, {entry.path, std::move(target), static_cast<int64_t>(info->size)});
    return Ok();
  });
  if (!walked) return Fail(walked.error());
  return plan;
}

}  // namespace brevault::usb

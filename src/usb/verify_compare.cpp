#include "usb/verify_compare.h"

#include <algorithm>
#include <future>
#include <map>
#include <set>

#include <fmt/format.h>

#include "common/crypto.h"
#include "common/text.h"
#include "platform/file_digest.h"
#include "platform/tree_walk.h"

namespace brevault::usb {

namespace {

namespace fs = std::filesystem;

struct StickFile {
  fs::path path;
  platform::FileKind kind = platform::FileKind::kOther;
  int64_t size = 0;
};

// One partition as the stick holds it, and what the plan expects of it.
struct PartitionRead {
  const PartitionPlan* plan = nullptr;
  std::map<std::string, StickFile> found;  // every entry but folders, by path on the partition
  std::set<std::string> folders;           // every folder, by path on the partition
};

bool InForeignFolder(const PartitionPlan& plan, const std::string& path) {
  return std::any_of(plan.foreignFolders.begin(), plan.foreignFolders.end(),
                     [&path](const std::string& folder) {
                       return path == folder || path.starts_with(folder + "/");
                     });
}

// The label that a FAT driver shows as an empty file at the root.
bool IsLabelFile(const PartitionPlan& plan, const platform::WalkEntry& entry, int64_t size) {
  return entry.depth == 0 && size == 0 && ToLowerAscii(entry.name) == ToLowerAscii(plan.label);
}

Status ListStick(const fs::path& root, PartitionRead& read) {
  platform::TreeWalker walker({.maxEntries = kMaxVerifiedEntries});
  return walker.Walk(root, "", [&read](const platform::WalkEntry& entry) -> Status {
    if (entry.kind == platform::FileKind::kDirectory) {
      read.folders.insert(entry.relativePath);
      return Ok();
    }
    if (InForeignFolder(*read.plan, entry.relativePath)) return Ok();
    Result<platform::FileInfo> info = platform::Lstat(entry.path);
    if (!info) {
      return Fail(fmt::format("failed to read {} back from the stick", entry.relativePath),
                  info.error());
    }
    int64_t size = static_cast<int64_t>(info->size);
    if (IsLabelFile(*read.plan, entry, size)) return Ok();
    read.found[entry.relativePath] = {entry.path, info->kind, size};
    return Ok();
  });
}

Result<Sha256Digest> SourceDigest(const ExpectedFile& expected) {
  if (expected.source.empty()) return Sha256(expected.text);
  return platform::Sha256File(expected.source);
}

// Whether the stick's copy holds the source's bytes; the source is read beside the stick.
Result<bool> SameBytes(const std::string& path, const StickFile& stick,
                       const ExpectedFile& expected, const std::function<void(int64_t)>& onRead) {
  std::future<Result<Sha256Digest>> source =
      std::async(std::launch::async, [&expected] { return SourceDigest(expected); });
  Result<Sha256Digest> copy = platform::Sha256File(stick.path, onRead);
  Result<Sha256Digest> original = source.get();
  if (!copy) return Fail(fmt::format("failed to read {} back from the stick", path), copy.error());
  if (!original) {
    return Fail(fmt::format("failed to read the local source of {}", path), original.error());
  }
  return *copy == *original;
}

}  // namespace

Result<VerifyResult> compareMedia(const VerifyPlan& plan, const fs::path& boot,
                                  const fs::path& data, const VerifyBytesSink& onBytes) {
  PartitionRead partitions[] = {{&plan.data, {}, {}}, {&plan.boot, {}, {}}};
  const fs::path* roots[] = {&data, &boot};
  int64_t totalBytes = 0;
  for (int i = 0; i < 2; ++i) {
    if (Status listed = ListStick(*roots[i], partitions[i]); !listed) return Fail(listed.error());
    for (const auto& [path, stick] : partitions[i].found) {
      if (partitions[i].plan->files.contains(path)) totalBytes += stick.size;
    }
  }

  VerifyResult result;
  auto onRead = [&](int64_t bytes) {
    result.bytesRead += bytes;
    if (onBytes) onBytes(result.bytesRead, totalBytes);
  };
  for (const PartitionRead& partition : partitions) {
    for (const auto& [path, expected] : partition.plan->files) {
      auto found = partition.found.find(path);
      if (found == partition.found.end()) {
        result.mismatches.push_back({path, kMismatchMissing});
        continue;
      }
      if (found->second.kind != platform::FileKind::kRegular) {
        result.mismatches.push_back({path, kMismatchDifferent});
        continue;
      }
      Result<bool> same = SameBytes(path, found->second, expected, onRead);
      if (!same) return Fail(same.error());
      ++result.filesChecked;
      if (!*same) result.mismatches.push_back({path, kMismatchDifferent});
    }
    for (const auto& [path, stick] : partition.found) {
      if (!partition.plan->files.contains(path))
        result.mismatches.push_back({path, kMismatchExtra});
    }
    for (const std::string& folder : partition.plan->folders) {
      if (!partition.folders.contains(folder))
        result.mismatches.push_back({folder, kMismatchMissing});
    }
  }
  std::sort(result.mismatches.begin(), result.mismatches.end(),
            [](const VerifyMismatch& a, const VerifyMismatch& b) { return a.path < b.path; });
  return result;
}

}  // namespace brevault::usb

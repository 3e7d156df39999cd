#include "usb/verify_compare.h"

#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "common/crypto.h"
#include "common/text.h"
#include "platform/file_digest.h"
#include "platform/tree_walk.h"
#include "usb/copy_engine.h"
#include "usb/first_failure.h"
#include "usb/parallel_items.h"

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

// A planned file that is on the stick as a regular file: its digest on each side.
struct FileCheck {
  std::string path;  // on the partition
  const StickFile* stick = nullptr;
  const ExpectedFile* expected = nullptr;
  Sha256Digest onStick{};
  Sha256Digest fromSource{};
};

// The stick's bytes read so far, told to the sink from whichever thread read them.
class ReadCounter {
 public:
  ReadCounter(const VerifyBytesSink& onBytes, int64_t totalBytes)
      : onBytes_(onBytes), totalBytes_(totalBytes) {}
  void Add(int64_t bytes) {
    std::lock_guard lock(mutex_);
    readBytes_ += bytes;
    if (onBytes_) onBytes_(readBytes_, totalBytes_);
  }
  int64_t readBytes() const { return readBytes_; }

 private:
  const VerifyBytesSink& onBytes_;
  int64_t totalBytes_;
  std::mutex mutex_;
  int64_t readBytes_ = 0;  // guarded by mutex_
};

// The digest a flash kept while the source is unchanged since, else the source read again.
Result<Sha256Digest> SourceDigest(const ExpectedFile& expected, const SourceDigests* kept) {
  if (expected.source.empty()) return Sha256(expected.text);
  if (kept) {
    if (std::optional<Sha256Digest> digest = kept->Unchanged(expected.source)) return *digest;
  }
  return platform::Sha256File(expected.source);
}

Status HashSources(std::vector<FileCheck>& checks, const SourceDigests* kept,
                   const FirstFailure& stickFailure) {
  for (FileCheck& check : checks) {
    if (stickFailure.cancelled()) return Ok();
    Result<Sha256Digest> digest = SourceDigest(*check.expected, kept);
    if (!digest) {
      return Fail(fmt::format("failed to read the local source of {}", check.path), digest.error());
    }
    check.fromSource = *digest;
  }
  return Ok();
}

Status HashOnStick(FileCheck& check, ReadCounter& counter) {
  auto onRead = [&counter](int64_t bytes) { counter.Add(bytes); };
  // Large files are read ahead of the hasher past the cache; small ones are not worth a thread.
  Result<Sha256Digest> digest = check.stick->size >= kLargeFileThreshold
                                    ? platform::Sha256FileReadAhead(check.stick->path, onRead, true)
                                    : platform::Sha256File(check.stick->path, onRead);
  if (!digest) {
    return Fail(fmt::format("failed to read {} back from the stick", check.path), digest.error());
  }
  check.onStick = *digest;
  return Ok();
}

// Large files one after another, each read ahead of its hashing; then the small ones by a few
// workers, as the copy writes them.
Status HashStick(std::vector<FileCheck>& checks, ReadCounter& counter) {
  std::vector<FileCheck*> small;
  for (FileCheck& check : checks) {
    if (check.stick->size < kLargeFileThreshold) {
      small.push_back(&check);
      continue;
    }
    if (Status hashed = HashOnStick(check, counter); !hashed) return hashed;
  }
  return ForEachInParallel(small.size(), CopyWorkerCount(small.size()),
                           [&](size_t index) { return HashOnStick(*small[index], counter); });
}

// The stick is always read; the sources are hashed beside it on a thread of their own (or taken
// from `kept`), never after it.
Status HashBothSides(std::vector<FileCheck>& checks, const SourceDigests* kept,
                     ReadCounter& counter) {
  FirstFailure stickFailure;
  std::future<Status> sources =
      std::async(std::launch::async, [&] { return HashSources(checks, kept, stickFailure); });
  Status stick = HashStick(checks, counter);
  if (!stick) stickFailure.Record(stick.error());
  Status source = sources.get();
  if (!stick) return stick;
  return source;
}

}  // namespace

Result<VerifyResult> compareMedia(const VerifyPlan& plan, const fs::path& boot,
                                  const fs::path& data, const VerifyBytesSink& onBytes,
                                  const SourceDigests* kept) {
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
  std::vector<FileCheck> checks;
  for (const PartitionRead& partition : partitions) {
    for (const auto& [path, expected] : partition.plan->files) {
      auto found = partition.found.find(path);
      if (found == partition.found.end()) {
        result.mismatches.push_back({path, kMismatchMissing});
      } else if (found->second.kind != platform::FileKind::kRegular) {
        result.mismatches.push_back({path, kMismatchDifferent});
      } else {
        checks.push_back({path, &found->second, &expected, {}, {}});
      }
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

  ReadCounter counter(onBytes, totalBytes);
  if (Status hashed = HashBothSides(checks, kept, counter); !hashed) return Fail(hashed.error());
  result.bytesRead = counter.readBytes();
  for (const FileCheck& check : checks) {
    ++result.filesChecked;
    if (check.onStick != check.fromSource)
      result.mismatches.push_back({check.path, kMismatchDifferent});
  }
  std::sort(result.mismatches.begin(), result.mismatches.end(),
            [](const VerifyMismatch& a, const VerifyMismatch& b) { return a.path < b.path; });
  return result;
}

}  // namespace brevault::usb

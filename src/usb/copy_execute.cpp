/*
 * Carries out a DirectoryCopyPlan in three steps: the folders first, then the large files one by
 * one with the cache bypassed, then the small files, either on this thread or spread over parallel
 * workers. SerialCallbacks puts the caller's two callbacks behind one mutex, so the workers'
 * reports never run at the same time.
 */
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/file_system.h"
#include "usb/copy_engine.h"
#include "usb/parallel_items.h"

namespace brevault::usb {

namespace {

// The callbacks of one tree copy behind one lock, so a reporter's counters are never touched by
// two workers at once.
class SerialCallbacks {
 public:
  // Keeps references only, so the caller's callbacks must outlive this object.
  SerialCallbacks(const BytesCallback& onBytes, const FileDoneCallback& onFileDone)
      : onBytes_(onBytes), onFileDone_(onFileDone) {}

  BytesCallback Bytes() {
    // An empty callback stays empty, so CopyOneFile reports nothing at all. The returned function
    // captures this, so it must not be called after the object is gone.
    if (!onBytes_) return nullptr;
    return [this](int64_t delta) {
      std::lock_guard lock(mutex_);
      onBytes_(delta);
    };
  }
  void FileDone() {
    if (!onFileDone_) return;
    std::lock_guard lock(mutex_);
    onFileDone_();
  }

 private:
  const BytesCallback& onBytes_;
  const FileDoneCallback& onFileDone_;
  std::mutex mutex_;
};

// The small files, in plan order, shared by the workers; nothing is added once they run.
Status CopySmallFilesInParallel(const std::vector<DirectoryCopyFile>& files,
                                SerialCallbacks& callbacks, SourceDigests* digests) {
  BytesCallback onBytes = callbacks.Bytes();
  // Workers take files by index: 10 small files get 4 workers, and 3 files get 3.
  return ForEachInParallel(files.size(), CopyWorkerCount(files.size()), [&](size_t index) {
    const DirectoryCopyFile& file = files[index];
    Status copied =
        CopyOneFile(file.sourcePath, file.destinationPath, file.sizeBytes, false, onBytes, digests);
    // A file counts as done only after its copy succeeded.
    if (copied) callbacks.FileDone();
    return copied;
  });
}

}  // namespace

size_t CopyWorkerCount(size_t smallFiles) { return std::min(smallFiles, kMaxCopyWorkers); }

Status executeDirectoryCopy(const DirectoryCopyPlan& plan, const BytesCallback& onBytes,
                            const FileDoneCallback& onFileDone, SourceDigests* digests) {
  // Folders are made in plan order with the root first, so every file's parent exists before any
  // copy starts.
  for (const std::filesystem::path& directory : plan.directories) {
    if (Status made = platform::MakeDirs(directory); !made) return made;
  }
  SerialCallbacks callbacks(onBytes, onFileDone);
  BytesCallback serialBytes = callbacks.Bytes();
  for (const DirectoryCopyFile& file : plan.largeFiles) {
    if (Status copied = CopyOneFile(file.sourcePath, file.destinationPath, file.sizeBytes, true,
                                    serialBytes, digests);
        !copied) {
      return copied;
    }
    callbacks.FileDone();
  }
  // A single small file is copied here, without starting any workers.
  if (plan.smallFiles.size() == 1) {
    const DirectoryCopyFile& file = plan.smallFiles.front();
    if (Status copied = CopyOneFile(file.sourcePath, file.destinationPath, file.sizeBytes, false,
                                    serialBytes, digests);
        !copied) {
      return copied;
    }
    callbacks.FileDone();
    return Ok();
  }
  if (plan.smallFiles.empty()) return Ok();
  return CopySmallFilesInParallel(plan.smallFiles, callbacks, digests);
}

Status CopyTree(const std::filesystem::path& source, const std::filesystem::path& destination,
                const BytesCallback& onBytes, const FileDoneCallback& onFileDone,
                SourceDigests* digests) {
  Result<DirectoryCopyPlan> plan = planDirectoryCopy(source, destination);
  if (!plan) return Fail(plan.error());
  return executeDirectoryCopy(*plan, onBytes, onFileDone, digests);
}

}  // namespace brevault::usb

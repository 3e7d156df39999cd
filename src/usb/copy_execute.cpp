#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "usb/copy_engine.h"

namespace brevault::usb {

namespace {

// The callbacks of one tree copy behind one lock, so a reporter's counters are never touched by
// two workers at once.
class SerialCallbacks {
 public:
  SerialCallbacks(const BytesCallback& onBytes, const FileDoneCallback& onFileDone)
      : onBytes_(onBytes), onFileDone_(onFileDone) {}

  BytesCallback Bytes() {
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

// The first failure of a batch, kept exactly once; recording it cancels the batch.
class FirstFailure {
 public:
  void Record(const Error& error) {
    std::call_once(once_, [&] {
      error_ = error;
      cancelled_.store(true);
    });
  }
  bool cancelled() const { return cancelled_.load(); }
  // Read after every worker has ended.
  Status result() const { return error_ ? Status(Fail(*error_)) : Ok(); }

 private:
  std::once_flag once_;
  std::atomic<bool> cancelled_{false};
  std::optional<Error> error_;
};

// The small files, in plan order, shared by the workers; nothing is added once they run.
Status CopySmallFilesInParallel(const std::vector<DirectoryCopyFile>& files,
                                SerialCallbacks& callbacks) {
  std::atomic<size_t> next{0};
  FirstFailure failure;
  BytesCallback onBytes = callbacks.Bytes();
  auto work = [&] {
    for (;;) {
      size_t index = next.fetch_add(1);
      if (index >= files.size() || failure.cancelled()) return;
      const DirectoryCopyFile& file = files[index];
      Status copied =
          CopyOneFile(file.sourcePath, file.destinationPath, file.sizeBytes, false, onBytes);
      if (!copied) {
        failure.Record(copied.error());
        return;
      }
      callbacks.FileDone();
    }
  };
  std::vector<std::jthread> workers;
  size_t count = CopyWorkerCount(files.size());
  for (size_t i = 0; i < count; ++i) workers.emplace_back(work);
  workers.clear();  // joins
  return failure.result();
}

}  // namespace

size_t CopyWorkerCount(size_t smallFiles) { return std::min(smallFiles, kMaxCopyWorkers); }

Status executeDirectoryCopy(const DirectoryCopyPlan& plan, const BytesCallback& onBytes,
                            const FileDoneCallback& onFileDone) {
  for (const std::filesystem::path& directory : plan.directories) {
    if (Status made = platform::MakeDirs(directory); !made) return made;
  }
  SerialCallbacks callbacks(onBytes, onFileDone);
  BytesCallback serialBytes = callbacks.Bytes();
  for (const DirectoryCopyFile& file : plan.largeFiles) {
    if (Status copied =
            CopyOneFile(file.sourcePath, file.destinationPath, file.sizeBytes, true, serialBytes);
        !copied) {
      return copied;
    }
    callbacks.FileDone();
  }
  if (plan.smallFiles.size() == 1) {
    const DirectoryCopyFile& file = plan.smallFiles.front();
    if (Status copied =
            CopyOneFile(file.sourcePath, file.destinationPath, file.sizeBytes, false, serialBytes);
        !copied) {
      return copied;
    }
    callbacks.FileDone();
    return Ok();
  }
  if (plan.smallFiles.empty()) return Ok();
  return CopySmallFilesInParallel(plan.smallFiles, callbacks);
}

Status CopyTree(const std::filesystem::path& source, const std::filesystem::path& destination,
                const BytesCallback& onBytes, const FileDoneCallback& onFileDone) {
  Result<DirectoryCopyPlan> plan = planDirectoryCopy(source, destination);
  if (!plan) return Fail(plan.error());
  return executeDirectoryCopy(*plan, onBytes, onFileDone);
}

}  // namespace brevault::usb

/*
 * Implements the data root's byte locks and DataRootMutex, which pairs an in-process std::mutex
 * with one byte of the .brevault.lock file in the data root. lock and try_lock take the local
 * mutex first, then the file byte once ShareAcrossProcesses has been called. unlock drops the file
 * byte before the local mutex. A failure other than a held byte is logged and leaves the local
 * mutex alone in force.
 */
#include "app/data_root_mutex.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "app/data_layout.h"
#include "common/log.h"
#include "platform/file_system.h"
#include "platform/process_lock.h"

namespace brevault {

namespace {

// One file for every lock, one byte each.
constexpr const char* kLockFileName = ".brevault.lock";

}  // namespace

Result<std::unique_ptr<platform::ByteLock>> TryLockDataRootSlot(DataRootLockSlot slot,
                                                                platform::LockMode mode) {
  std::filesystem::path root = DataRoot();
  if (Status made = platform::MakeDirs(root); !made) return Fail(made.error());
  return platform::ByteLock::Acquire(root / kLockFileName, slot, false, mode);
}

Result<std::unique_ptr<platform::ByteLock>> LockDataRootSlot(DataRootLockSlot slot,
                                                             platform::LockMode mode,
                                                             std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    Result<std::unique_ptr<platform::ByteLock>> lock = TryLockDataRootSlot(slot, mode);
    // Returns at once on success or on any error other than a held lock; only contention is
    // retried.
    if (lock || !lock.error().Is(platform::ErrLockHeld)) return lock;
    if (std::chrono::steady_clock::now() >= until) {
      return Fail("timed out waiting for another Brevault process to finish its change");
    }
    // The system offers no bounded wait for a file lock; holders keep it for milliseconds.
    std::this_thread::sleep_for(pause);
    // The pause goes 1, 2, 4, 8, 16 ms and then stays at 20 ms until the limit has passed.
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

DataRootMutex::DataRootMutex(int slot) : slot_(slot) {}
DataRootMutex::~DataRootMutex() = default;

void DataRootMutex::lock() {
  mu_.lock();
  LockAcrossProcesses(true);
}

bool DataRootMutex::try_lock() {
  if (!mu_.try_lock()) return false;
  // When another process holds the byte, the local mutex is handed back, so a failed try leaves
  // nothing held.
  if (LockAcrossProcesses(false)) return true;
  mu_.unlock();
  return false;
}

void DataRootMutex::unlock() {
  // Resetting held_ releases the file byte; when the lock is unshared, held_ is already empty.
  held_.reset();
  mu_.unlock();
}

bool DataRootMutex::IsBusy() {
  if (!try_lock()) return true;
  unlock();
  return false;
}

bool DataRootMutex::LockAcrossProcesses(bool wait) {
  if (!shared_) return true;
  std::filesystem::path root = DataRoot();
  if (Status made = platform::MakeDirs(root); !made) {
    LogLine(fmt::format("failed to share a lock with other processes: {}", made.error().message()));
    return true;
  }
  Result<std::unique_ptr<platform::ByteLock>> acquired =
      platform::ByteLock::Acquire(root / kLockFileName, slot_, wait);
  if (acquired) {
    held_ = std::move(*acquired);
    return true;
  }
  if (acquired.error().Is(platform::ErrLockHeld)) return false;
  LogLine(
      fmt::format("failed to share a lock with other processes: {}", acquired.error().message()));
  return true;
}

}  // namespace brevault

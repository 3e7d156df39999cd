#include "app/data_root_mutex.h"

#include <fmt/format.h>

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

DataRootMutex::DataRootMutex(int slot) : slot_(slot) {}
DataRootMutex::~DataRootMutex() = default;

void DataRootMutex::lock() {
  mu_.lock();
  LockAcrossProcesses(true);
}

bool DataRootMutex::try_lock() {
  if (!mu_.try_lock()) return false;
  if (LockAcrossProcesses(false)) return true;
  mu_.unlock();
  return false;
}

void DataRootMutex::unlock() {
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

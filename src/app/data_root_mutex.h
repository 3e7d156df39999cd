// The long-held locks of the service (media operation, deployment data, extraction, editions).
// Once shared, each also excludes other Brevault processes on the same data root, so a second
// process (a command line beside the window) is refused or waits exactly as a second caller in
// one process is. Unshared (tests), it is a plain mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "common/error.h"
#include "platform/process_lock.h"

namespace brevault {

// The bytes of the data root's lock file, one per lock.
enum DataRootLockSlot : int {
  kMediaOperationSlot = 0,
  kDeploymentDataSlot = 1,
  kIsoExtractionSlot = 2,
  kEditionSelectionSlot = 3,
  // Shared by software downloads and removals while they write, held alone by a flash.
  kSoftwareFilesSlot = 4,
  // Each read-modify-write of the assistant's chats.json.
  kAgentChatsSlot = 5,
};

// One slot of the data root's lock file, tried without waiting and without an in-process mutex:
// shared holders (in this process or others) exclude only an exclusive one. Fails with
// platform::ErrLockHeld while taken the other way.
Result<std::unique_ptr<platform::ByteLock>> TryLockDataRootSlot(DataRootLockSlot slot,
                                                                platform::LockMode mode);

// The same, waiting while another holder has it, for at most `limit`: for short record updates,
// where a second process should wait its turn rather than be refused.
Result<std::unique_ptr<platform::ByteLock>> LockDataRootSlot(DataRootLockSlot slot,
                                                             platform::LockMode mode,
                                                             std::chrono::milliseconds limit);

class DataRootMutex {
 public:
  // `slot` is the byte of the data root's lock file this lock stands for.
  explicit DataRootMutex(int slot);
  ~DataRootMutex();

  void lock();
  bool try_lock();
  void unlock();

  // A momentary try: held here or by another process means busy; the lock is released at once.
  bool IsBusy();

  // Called by start-up before any service method runs.
  void ShareAcrossProcesses() { shared_ = true; }

 private:
  // The other processes' side; a lock file that cannot be made leaves this process's mutex alone
  // in charge, as before sharing.
  bool LockAcrossProcesses(bool wait);

  std::mutex mu_;
  int slot_;
  std::atomic<bool> shared_{false};
  std::unique_ptr<platform::ByteLock> held_;
};

}  // namespace brevault

/*
 * Takes the data-root lock's software-files slot in shared mode, so downloads and removals can
 * hold it together. A held-lock error becomes the flash message; any other failure is wrapped.
 */
#include "software/software_files_lock.h"

#include "app/data_root_mutex.h"

namespace brevault {

Result<std::shared_ptr<platform::ByteLock>> LockSoftwareFilesForWriting() {
  Result<std::unique_ptr<platform::ByteLock>> lock =
      TryLockDataRootSlot(kSoftwareFilesSlot, platform::LockMode::kShared);
  if (lock) return std::shared_ptr<platform::ByteLock>(std::move(*lock));
  if (lock.error().Is(platform::ErrLockHeld)) {
    return Fail("software downloads and removals can't start while a USB flash is running");
  }
  return Fail("failed to lock the software downloads folder", lock.error());
}

}  // namespace brevault

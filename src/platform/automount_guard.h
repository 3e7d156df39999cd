// Keeps the desktop from mounting and opening the partitions of a disk while it is rewritten. On
// Linux a temporary udev rule under /run marks only that disk and its partitions as ignored by
// udisks; the rule vanishes at the next reboot, so a crash cannot leave the desktop changed.
#pragma once

#include <memory>

#include "common/error.h"
#include "platform/disks.h"

namespace brevault::platform {

class AutomountGuard {
 public:
  // Restores the desktop's handling of the disk (removes the rule and lets udev look again);
  // failures are logged.
  virtual ~AutomountGuard() = default;
};

// Suppresses automounting for `disk`. Where there is nothing that automounts (no udev, a virtual
// drive) the guard does nothing and this succeeds.
Result<std::unique_ptr<AutomountGuard>> SuppressAutomount(const DiskHardware& disk);

}  // namespace brevault::platform

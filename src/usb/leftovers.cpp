#include "usb/leftovers.h"

#include "platform/admin.h"
#include "platform/leftovers.h"
#include "usb/mount_folders.h"

namespace brevault::usb {

void CleanUpAfterKilledRuns() {
  if (!platform::isUserAnAdmin()) return;
  // The mounts come down first: a loop device under a mounted partition stays.
  CleanUpLeftoverMountFolders();
  platform::CleanUpLeftoverDisks();
}

}  // namespace brevault::usb

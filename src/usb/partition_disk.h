// Wiping the selected stick and laying out its two partitions, each mounted on its folder. The
// drive is recognised once more right before the first write.
#pragma once

#include <memory>

#include "common/error.h"
#include "platform/disk_writer.h"
#include "usb/drive_info.h"
#include "usb/drives.h"
#include "usb/flash_progress.h"
#include "usb/mount_folders.h"

namespace brevault {
struct App;
}

namespace brevault::usb {

// Partitions the disk `identified` earlier after re-identifying `selected`; refused (before any
// write) when the drive is now another disk number or another medium. The opened disk is handed
// to `opened` as soon as it exists, so the caller releases it after unmounting, also when a later
// step fails.
Status partitionDisk(App& app, const IdentifiedDrive& identified, const USBDriveInfo& selected,
                     const MountFolders& folders, const FlashProgressSink& progress,
                     std::unique_ptr<platform::WritableDisk>& opened);

}  // namespace brevault::usb

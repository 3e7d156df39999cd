// Listing the USB drives a flash may use, and recognising the selected one again right before
// anything is written to it. Nothing is cached: every call reads the hardware again.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "platform/disks.h"
#include "usb/drive_info.h"

namespace brevault {

struct App;

// The USB and removable drives in disk-number order.
Result<std::vector<USBDriveInfo>> ListUsbDrives(App& app);

namespace usb {

// The disk a fresh reading found for the selected record.
struct IdentifiedDrive {
  int diskNumber = -1;
  USBDriveInfo fresh;
  platform::DiskHardware hardware;
};

// Every disk of the machine (or the virtual drives), read now.
Result<std::vector<platform::DiskHardware>> ReadDisks(App& app);

// Reads disk `id` again and succeeds only when it is still the drive `selected` describes: same
// size and the same identity.
Result<IdentifiedDrive> reidentifyDrive(App& app, const std::string& id,
                                        const USBDriveInfo& selected);

}  // namespace usb
}  // namespace brevault

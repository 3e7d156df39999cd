// Flashing: the whole run from the pre-flight checks to a stick that holds the deployment media.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "usb/drive_info.h"

namespace brevault {

struct App;

// Runs on the caller's thread for the whole flash and emits "flash-progress" meanwhile. Every
// check that can refuse runs before the disk is touched. Once it holds the media, GetFlashStatus
// reports it, and its end is told with "flash:finished".
Status FlashUSB(App& app, USBDriveInfo drive, std::vector<std::string> templateNames);

}  // namespace brevault

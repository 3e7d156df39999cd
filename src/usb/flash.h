// Flashing: the whole run from the pre-flight checks to a stick that holds the deployment media.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "usb/drive_info.h"

namespace brevault {

struct App;

// Runs on the caller's thread for the whole flash and emits "flash-progress" meanwhile. Every
// check that can refuse runs before the disk is touched. Once it holds the media, GetFlashStatus
// reports it, and its end is told with "flash:finished".
Status FlashUSB(App& app, USBDriveInfo drive, std::vector<std::string> templateNames);

// What a caller may ask of a flash beyond the drive and the templates: {"verify": bool}.
struct FlashRequest {
  // Reads the stick back right after a successful flash, in the same call, so the read-back
  // does not depend on the window that asked staying open.
  bool verify = false;
};
// Inline: the argument readers are also built alone (the fuzz targets) without the flash.
inline void from_json(const Json& json, FlashRequest& request) {
  RequireJsonObject(json);
  request.verify = BoolField(json, "verify");
}

// FlashUSB, then with `request.verify` the read-back (VerifyUSB) once the flash has ended and
// told so. The result is the flash's; the read-back's is reported as VerifyUSB's is, by
// GetFlashStatus and "verify:finished".
Status FlashUSBWith(App& app, USBDriveInfo drive, std::vector<std::string> templateNames,
                    FlashRequest request);

}  // namespace brevault

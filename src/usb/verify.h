// Reading a flashed stick back: its partition table, file systems and labels are checked against
// the layout a flash writes, and every file the flash writes is compared with its source by
// SHA-256, with the stick's cached blocks dropped first so the bytes come from the medium.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "usb/drive_info.h"
#include "usb/verify_result.h"

namespace brevault {

struct App;

// Re-identifies `drive` as a flash does, checks its partition layout, mounts both partitions
// read-only and compares them with what a flash of `templateNames` writes; emits
// "verify-progress" meanwhile. Differences are the result (a layout whose partitions cannot be
// mounted ends it before the files); a refused or failed read-back is an error naming the step.
// A stick whose partitions hold no Brevault layout is refused with ErrNoBrevaultLayout before
// anything is mounted. Nothing is written, on the stick or in the data home. Once it holds the
// media, GetFlashStatus reports it, and its end is told with "verify:finished".
Result<VerifyResult> VerifyUSB(App& app, USBDriveInfo drive,
                               std::vector<std::string> templateNames);

}  // namespace brevault

// The firmware the running system was started by. Only the Windows build implements this: WinPE
// records it in the registry (HKLM\System\CurrentControlSet\Control\PEFirmwareType).
#pragma once

#include "common/error.h"

namespace brevault::platform {

enum class FirmwareType { kBios, kUefi };

// 1 is BIOS, 2 is UEFI; a missing value or any other number is an error that names the value.
Result<FirmwareType> ReadFirmwareType();

}  // namespace brevault::platform

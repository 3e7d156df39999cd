// The USB media builder's methods: ListUsbDrives, FlashUSB, VerifyUSB, GetFlashStatus and
// GetFlashWarnings.
#pragma once

#include "shell/method_registry.h"

namespace brevault {

void RegisterUsbMethods(MethodRegistry& registry);

}  // namespace brevault

// The USB media builder's methods: ListUsbDrives, FlashUSB and VerifyUSB.
#pragma once

#include "shell/method_registry.h"

namespace brevault {

void RegisterUsbMethods(MethodRegistry& registry);

}  // namespace brevault

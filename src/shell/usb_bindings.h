// The USB media builder's methods: ListUsbDrives and FlashUSB.
#pragma once

#include "shell/method_registry.h"

namespace brevault {

void RegisterUsbMethods(MethodRegistry& registry);

}  // namespace brevault

// The software catalogue's methods: winget search and details, downloads, removal and location.
#pragma once

#include "shell/method_registry.h"

namespace brevault {

void RegisterSoftwareMethods(MethodRegistry& registry);

}  // namespace brevault

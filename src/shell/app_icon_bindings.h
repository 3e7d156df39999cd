// Package icons: GetAppIcon and ClearAppIconCache.
#pragma once

#include "shell/method_registry.h"

namespace brevault {

void RegisterAppIconMethods(MethodRegistry& registry);

}  // namespace brevault

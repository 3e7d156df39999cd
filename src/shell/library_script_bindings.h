// Service methods of the script library and the download records.
#pragma once

#include "shell/method_registry.h"

namespace brevault {

void RegisterScriptMethods(MethodRegistry& registry);

}  // namespace brevault

// Every service method the front end may call, registered once.
#pragma once

#include "shell/method_registry.h"

namespace brevault {

void RegisterServiceMethods(MethodRegistry& registry);

}  // namespace brevault

// The ISO workspace and edition methods of the service.
#pragma once

#include "shell/method_registry.h"

namespace brevault {

void RegisterImageMethods(MethodRegistry& registry);

}  // namespace brevault

// The update injection methods: InjectMsu and GetMsuInjectStatus.
#pragma once

#include "shell/method_registry.h"

namespace brevault {

void RegisterMsuMethods(MethodRegistry& registry);

}  // namespace brevault

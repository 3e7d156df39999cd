// The assistant API key methods: SaveAgentApiKey, HasAgentApiKey and ClearAgentApiKey.
#pragma once

#include "shell/method_registry.h"

namespace brevault {

void RegisterAgentKeyMethods(MethodRegistry& registry);

}  // namespace brevault

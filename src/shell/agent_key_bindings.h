// The assistant API key methods: SaveAgentApiKey, SaveAgentApiKeyToFile, HasAgentApiKey,
// GetAgentApiKeyStatus and ClearAgentApiKey.
#pragma once

#include "shell/method_registry.h"

namespace brevault {

void RegisterAgentKeyMethods(MethodRegistry& registry);

}  // namespace brevault

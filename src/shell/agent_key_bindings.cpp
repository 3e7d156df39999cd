/*
 * Registers the five assistant API key service functions with the method table, each under its own
 * function's name.
 */
#include "shell/agent_key_bindings.h"

#include "agent/agent_api_key.h"
#include "shell/binding.h"

namespace brevault {

// Bind takes each method's argument count and types from the function's signature.
void RegisterAgentKeyMethods(MethodRegistry& registry) {
  Bind(registry, "SaveAgentApiKey", &SaveAgentApiKey);
  Bind(registry, "SaveAgentApiKeyToFile", &SaveAgentApiKeyToFile);
  Bind(registry, "HasAgentApiKey", &HasAgentApiKey);
  Bind(registry, "GetAgentApiKeyStatus", &GetAgentApiKeyStatus);
  Bind(registry, "ClearAgentApiKey", &ClearAgentApiKey);
}

}  // namespace brevault

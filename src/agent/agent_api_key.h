// The user's language-model API key in the system's credential store. It is never logged, never
// given to the worker and never returned to the front end: only whether one is stored.
#pragma once

#include <string>

#include "common/error.h"

namespace brevault {

struct App;

inline constexpr const char* kAgentApiKeyTarget = "Brevault-AgentApiKey";

// The stored key as it was saved; an error when none is stored or the store cannot be read.
Result<std::string> readAgentApiKey();

// Service methods.
Status SaveAgentApiKey(App& app, const std::string& key);
bool HasAgentApiKey(App& app);
Status ClearAgentApiKey(App& app);

}  // namespace brevault

// The user's language-model API key: in the system's credential store (the keyring), or, where
// no keyring can keep it and the user chose so, in a file readable only by the user
// (agent_key_file.h). It is never logged, never given to the worker and never returned to the
// front end: only whether one is stored and where.
#pragma once

#include <string>

#include "common/error.h"
#include "common/json.h"

namespace brevault {

struct App;

inline constexpr const char* kAgentApiKeyTarget = "Brevault-AgentApiKey";

// The stored key as it was saved: the keyring's, else the key file's. An error when neither holds
// one or neither can be read.
Result<std::string> readAgentApiKey();

// Whether a key is stored and where, for the settings screen.
struct AgentApiKeyStatus {
  bool saved = false;
  std::string storage{};  // "keyring", "file", or empty without a key
  std::string keyFile{};  // where the key file is (or would be) kept
};
void to_json(Json& json, const AgentApiKeyStatus& status);

// Service methods.
// The keyring only; a key file left from before is removed once the keyring holds the key.
Status SaveAgentApiKey(App& app, const std::string& key);
// The user's choice where the keyring cannot keep it: the key file, with the keyring's old copy
// removed, since the keyring's key is read first.
Status SaveAgentApiKeyToFile(App& app, const std::string& key);
bool HasAgentApiKey(App& app);
AgentApiKeyStatus GetAgentApiKeyStatus(App& app);
// Removes the key from both places.
Status ClearAgentApiKey(App& app);

}  // namespace brevault

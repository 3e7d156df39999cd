#include "agent/agent_api_key.h"

#include "common/text.h"
#include "platform/credentials.h"

namespace brevault {

Result<std::string> readAgentApiKey() { return platform::credentials.load(kAgentApiKeyTarget); }

Status SaveAgentApiKey(App&, const std::string& key) {
  std::string_view trimmed = TrimSpace(key);
  if (trimmed.empty()) return Fail("API key is required");
  Status stored = platform::credentials.store(kAgentApiKeyTarget, std::string(trimmed));
  if (!stored) return Fail("failed to store Olvi Agent API key", stored.error());
  return Ok();
}

bool HasAgentApiKey(App&) {
  Result<std::string> key = readAgentApiKey();
  return key && !TrimSpace(*key).empty();
}

Status ClearAgentApiKey(App&) {
  Status removed = platform::credentials.remove(kAgentApiKeyTarget);
  if (!removed && !removed.error().Is(platform::ErrCredentialNotFound)) {
    return Fail("failed to delete stored Olvi Agent API key", removed.error());
  }
  return Ok();
}

}  // namespace brevault

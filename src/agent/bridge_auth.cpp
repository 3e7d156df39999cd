#include "agent/bridge_auth.h"

#include <string>

#include "common/crypto.h"

namespace brevault {

bool authorizeAgentBridgeRequest(std::string_view authorization, std::string_view token) {
  // The length is no secret (every token has 64 digits); the bytes are.
  return ConstantTimeEquals(authorization, "Bearer " + std::string(token));
}

}  // namespace brevault

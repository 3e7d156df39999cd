// The bridge token check.
#pragma once

#include <string_view>

namespace brevault {

// Whether the Authorization header is exactly "Bearer " + token, compared in constant time.
bool authorizeAgentBridgeRequest(std::string_view authorization, std::string_view token);

}  // namespace brevault

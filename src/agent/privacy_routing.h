// Privacy-preserving provider routing forced onto every language-model request body.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace brevault {

// The body to send upstream. A POST body that is not blank must be a JSON object; its "provider"
// object (created when missing or null) gets "zdr": true and "data_collection": "deny", every
// other member is kept. Other methods, empty and blank bodies pass unchanged. Errors: "invalid
// JSON request body for OpenRouter", "invalid provider object in OpenRouter request body".
Result<std::string> applyOpenRouterPrivacyRouting(std::string_view method, std::string body);

}  // namespace brevault

/*
 * Forces zero-data-retention and no-data-collection provider settings into POST bodies before they
 * go upstream, keeping every other field and any provider options already set.
 */
#include "agent/privacy_routing.h"

#include "common/json.h"
#include "common/text.h"

namespace brevault {

Result<std::string> applyOpenRouterPrivacyRouting(std::string_view method, std::string body) {
  if (method != "POST" || body.empty() || TrimSpace(body).empty()) return body;
  Result<Json> parsed = ParseJson(body);
  if (!parsed || !parsed->is_object()) return Fail("invalid JSON request body for OpenRouter");
  Json request = std::move(*parsed);

  Json provider = Json::object();
  if (auto found = request.find("provider"); found != request.end() && !found->is_null()) {
    if (!found->is_object()) return Fail("invalid provider object in OpenRouter request body");
    provider = *found;
  }
  // These two keys overwrite whatever the client sent, so "data_collection": "allow" becomes
  // "deny".
  provider["zdr"] = true;
  provider["data_collection"] = "deny";
  request["provider"] = std::move(provider);
  try {
    // Serializing can throw; the exception is turned into an error result instead of escaping.
    return request.dump();
  } catch (const Json::exception& failure) {
    return Fail("failed to encode OpenRouter request body", Error(JsonErrorText(failure)));
  }
}

}  // namespace brevault

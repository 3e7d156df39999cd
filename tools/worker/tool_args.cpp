/*
 * Helpers for tool arguments: reading one required string and building a string-only JSON schema.
 */
#include "tool_args.h"

namespace brevault::worker {

Result<std::string> StringArg(const Json& args, const std::string& key) {
  std::optional<std::string> value = ReadString(args, key);
  if (!value) return Fail("missing string argument \"" + key + "\"");
  return *value;
}

Json StringParameters(const std::vector<std::pair<std::string, std::string>>& members,
                      size_t required) {
  Json properties = Json::object();
  Json requiredNames = Json::array();
  // Order decides what is required: with members a, b, c and required 2, only a and b are listed
  // as required.
  for (size_t i = 0; i < members.size(); ++i) {
    properties[members[i].first] = {{"type", "string"}, {"description", members[i].second}};
    if (i < required) requiredNames.push_back(members[i].first);
  }
  return {{"type", "object"}, {"properties", properties}, {"required", requiredNames}};
}

}  // namespace brevault::worker

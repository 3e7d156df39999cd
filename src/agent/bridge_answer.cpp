/*
 * Builds bridge replies as compact JSON plus a line feed, with errors wrapped as
 * {"error":{"message":…}}.
 */
#include "agent/bridge_answer.h"

namespace brevault {

BridgeAnswer writeBridgeJSON(const Json& value) { return {200, WriteJsonCompact(value) + "\n"}; }

BridgeAnswer writeProxyJSONError(int status, const std::string& message) {
  return {status, WriteJsonCompact(Json{{"error", {{"message", message}}}}) + "\n"};
}

}  // namespace brevault

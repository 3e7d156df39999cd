// What a bridge endpoint answers: a status and a JSON body ending in a line feed.
#pragma once

#include <string>

#include "common/json.h"

namespace brevault {

struct BridgeAnswer {
  int status = 200;
  std::string body;
};

// 200 with `value`.
BridgeAnswer writeBridgeJSON(const Json& value);
// `status` with {"error": {"message": text}}.
BridgeAnswer writeProxyJSONError(int status, const std::string& message);

}  // namespace brevault

// The bridge's script endpoints: list, read and save scripts of the library.
#pragma once

#include <string>

#include "common/error.h"
#include "common/json.h"
#include "worker_settings.h"

namespace brevault::worker {

// The JSON answer of a GET to `path` ("/tools/scripts"), or the bridge's error text.
Result<Json> BridgeGet(const WorkerSettings& settings, const std::string& pathAndQuery);
Result<Json> BridgePost(const WorkerSettings& settings, const std::string& path, const Json& body);

}  // namespace brevault::worker

// The worker's side of the line protocol: one compact JSON object per line on standard output,
// whole lines only, from any thread.
#pragma once

#include "common/json.h"

namespace brevault::worker {

void WriteLine(const Json& line);

// {"type": "response", "command", "id" (when not empty), "success", "error" (when not empty)}.
void WriteResponse(const std::string& command, const std::string& id, bool success,
                   const std::string& error = "");

}  // namespace brevault::worker

// The tools the model may call: scripts through the bridge, files in the workspace, templates and
// skill files to read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "worker_settings.h"

namespace brevault::worker {

struct Tool {
  std::string name;
  std::string description;
  Json parameters;  // JSON schema of the arguments
  // Changes something, so the user approves each call first.
  bool needsApproval = false;
  // The text the model gets back.
  std::function<Result<std::string>(const WorkerSettings&, const Json& args)> run;
};

const std::vector<Tool>& AllTools();
const Tool* FindTool(const std::string& name);

// The "tools" member of a chat-completion request.
Json ToolDefinitions();

}  // namespace brevault::worker

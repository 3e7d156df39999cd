// The script endpoints of the bridge: list, read and save library scripts for the worker.
#pragma once

#include <filesystem>
#include <string>

#include "agent/bridge_answer.h"
#include "common/json.h"
#include "library/scripts_model.h"

namespace brevault {

struct App;

// A script as the worker sees it; the text only when `withContent`.
Json toAgentBridgeScript(const Script& script, bool withContent);

BridgeAnswer listBridgeScripts(App& app);
BridgeAnswer getBridgeScript(App& app, const std::string& name);
// Creates or updates the script the body names, attaching files from the workspace, and announces
// the save with "scripts:changed".
BridgeAnswer saveBridgeScript(App& app, const std::filesystem::path& workspaceDir,
                              const std::string& body);

}  // namespace brevault

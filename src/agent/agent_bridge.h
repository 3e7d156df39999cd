// The bridge: a token-protected HTTP server on the loopback interface, one per assistant worker.
// It forwards the worker's language-model requests upstream with the user's API key and the
// privacy routing, and lets the worker list, read and save library scripts.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/error.h"

namespace brevault {

struct App;

// One per worker; stops (closing its listener and every open connection) in Stop() and in the
// destructor.
class AgentBridgeServer {
 public:
  virtual ~AgentBridgeServer() = default;
  virtual std::string BaseUrl() const = 0;  // "http://127.0.0.1:<port>/llm"
  virtual void Stop() = 0;
};

// Starts the bridge with the worker's token and workspace folder, listening on 127.0.0.1 on a port
// the system picks. Errors: "invalid OpenRouter base URL: %w", "failed to start local Olvi Agent
// bridge: %w".
Result<std::unique_ptr<AgentBridgeServer>> startAgentBridge(
    App& app, const std::string& token, const std::filesystem::path& workspaceDir);

}  // namespace brevault

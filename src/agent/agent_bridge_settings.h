// The build settings of the bridge: where language-model requests go and what they carry.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "agent/agent_bridge.h"

namespace brevault {

struct AgentBridgeSettings {
  std::string upstreamBaseUrl;  // the OpenRouter API, https, path "/api/v1"
  std::string siteUrl;          // sent as HTTP-Referer
  // How long the upstream may take to send its status line and headers.
  std::chrono::milliseconds headerTimeout{std::chrono::seconds(60)};
  bool allowPlainHttpOnLoopback = false;  // tests only: an upstream served by the test itself
  // How long one read of an incoming request may wait. The worker sends each request whole, so a
  // client that stops half-way is dropped soon; answers stream for as long as the model takes.
  std::chrono::milliseconds requestReadTimeout{std::chrono::seconds(10)};
};

// The settings this program was built with (CMake cache variables).
AgentBridgeSettings BuiltInAgentBridgeSettings();

// startAgentBridge with other settings than the built-in ones.
Result<std::unique_ptr<AgentBridgeServer>> startAgentBridgeWithSettings(
    App& app, const std::string& token, const std::filesystem::path& workspaceDir,
    const AgentBridgeSettings& settings);

}  // namespace brevault

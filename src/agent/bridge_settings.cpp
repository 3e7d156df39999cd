/*
 * Fills the upstream base URL and site URL from build-time macros.
 */
#include "agent/agent_bridge_settings.h"

namespace brevault {

AgentBridgeSettings BuiltInAgentBridgeSettings() {
  AgentBridgeSettings settings;
  settings.upstreamBaseUrl = BREVAULT_OPENROUTER_BASE_URL;
  settings.siteUrl = BREVAULT_SITE_URL;
  return settings;
}

}  // namespace brevault

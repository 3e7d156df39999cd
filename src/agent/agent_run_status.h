// The running response as a page needs it to re-attach after it lost the run's events (a reload,
// a dropped event stream): which run, how far it got, and the approvals waiting for the user.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/agent_chat.h"
#include "common/json.h"

namespace brevault {

struct App;

struct AgentRunApprovalView {
  std::string approvalId{};
  std::string toolCallId{};
  std::string toolName{};
  Json input{};  // the call's arguments, or null
};

struct AgentRunStatus {
  bool active = false;
  std::string runId{};
  std::string chatId{};
  std::string state = "idle";  // "idle", "preparing" (prompt not yet sent) or "streaming"
  // The number of the run's last event: events up to it are reflected here, later ones follow.
  uint64_t seq = 0;
  bool stopRequested = false;
  std::string text{};
  std::vector<AgentChatMessagePart> parts{};
  std::vector<AgentRunApprovalView> pendingApprovals{};
};

void to_json(Json& json, const AgentRunStatus& status);

AgentRunStatus GetActiveAgentRun(App& app);

}  // namespace brevault

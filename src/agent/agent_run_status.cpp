/*
 * Takes a snapshot of the current run under the agent lock and serializes it as JSON. A page uses
 * it to rebuild the partial response and to show the approvals that still wait for an answer. The
 * snapshot is a copy, so worker output that arrives later does not change it.
 */
#include "agent/agent_run_status.h"

#include <algorithm>

#include "app/app.h"

namespace brevault {

namespace {

// Finds the arguments of the tool part with this call id; the result is null when no part exists
// yet for the call.
Json ToolInput(const std::vector<AgentChatMessagePart>& parts, const std::string& toolCallId) {
  auto it = std::find_if(parts.begin(), parts.end(), [&](const AgentChatMessagePart& part) {
    return part.type == "tool" && part.toolCallId == toolCallId;
  });
  return it == parts.end() ? Json(nullptr) : it->input;
}

}  // namespace

void to_json(Json& json, const AgentRunStatus& status) {
  json = Json::object();
  json["active"] = status.active;
  json["runId"] = status.runId;
  json["chatId"] = status.chatId;
  json["state"] = status.state;
  json["seq"] = status.seq;
  json["stopRequested"] = status.stopRequested;
  json["text"] = status.text;
  json["parts"] = status.parts;
  // Starts as an empty array, so the key is present even when no approvals are pending.
  json["pendingApprovals"] = Json::array();
  for (const AgentRunApprovalView& approval : status.pendingApprovals) {
    json["pendingApprovals"].push_back({{"approvalId", approval.approvalId},
                                        {"toolCallId", approval.toolCallId},
                                        {"toolName", approval.toolName},
                                        {"input", approval.input}});
  }
}

AgentRunStatus GetActiveAgentRun(App& app) {
  AgentState& agent = app.agent;
  std::lock_guard lock(agent.agentMu);
  AgentRunStatus status;
  // An inactive run returns the defaults: inactive, state "idle" and seq 0.
  if (!agent.agentRunActive) return status;
  status.active = true;
  status.runId = agent.agentRunID;
  status.chatId = agent.agentRunSessionID;
  // A run counts as streaming once its prompt has been sent.
  status.state = agent.agentRunPromptSent ? "streaming" : "preparing";
  status.seq = agent.agentRunEventSeq;
  status.stopRequested = agent.agentRunStopRequested;
  status.text = agent.agentRunResponseText;
  status.parts = agent.agentRunParts;
  for (const auto& [approvalId, pending] : agent.agentPendingApprovals) {
    // Approvals recorded under another run id are left out of the view.
    if (pending.runID != agent.agentRunID) continue;
    status.pendingApprovals.push_back({approvalId, pending.toolCallID, pending.toolName,
                                       ToolInput(agent.agentRunParts, pending.toolCallID)});
  }
  return status;
}

}  // namespace brevault

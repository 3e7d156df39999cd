/*
 * Builds the running response as an ordered list of parts while worker output arrives. Text and
 * reasoning deltas join the last part when it has the same kind and otherwise start a new part.
 * Tool calls are found by their call id and updated in place. The response text is kept alongside
 * the parts, with a blank line between text runs that something else separated. Every step expects
 * the caller to hold the agent lock, and clearing resets all of it between responses.
 */
#include "agent/agent_run_state.h"

#include <algorithm>

namespace brevault {

namespace {

// A linear search over the parts: text and reasoning parts never match, because the type must be
// "tool".
AgentChatMessagePart* FindToolPart(AgentState& agent, const std::string& toolCallId) {
  auto it = std::find_if(agent.agentRunParts.begin(), agent.agentRunParts.end(),
                         [&](const AgentChatMessagePart& part) {
                           return part.type == "tool" && part.toolCallId == toolCallId;
                         });
  return it == agent.agentRunParts.end() ? nullptr : &*it;
}

// Returns the call's existing tool part or appends a new one; the reference stays valid only until
// the parts vector grows again.
AgentChatMessagePart& ToolPart(AgentState& agent, const std::string& toolCallId,
                               const std::string& toolName) {
  if (AgentChatMessagePart* part = FindToolPart(agent, toolCallId)) return *part;
  agent.agentRunParts.push_back({.type = "tool", .toolCallId = toolCallId, .toolName = toolName});
  return agent.agentRunParts.back();
}

}  // namespace

// Pending approvals and the denied and hidden tool-call maps are dropped together with the run, so
// none of them carry into the next response.
void clearActiveRunLocked(AgentState& agent) {
  agent.agentRunActive = false;
  agent.agentRunID.clear();
  agent.agentRunSessionID.clear();
  // With the counter back at 0, the next run's first event gets number 1, because
  // nextAgentRunEventSeqLocked pre-increments.
  agent.agentRunEventSeq = 0;
  agent.agentPromptCmdID.clear();
  agent.agentRunPromptSent = false;
  agent.agentRunHasActivity = false;
  agent.agentRunLastError.clear();
  agent.agentRunStopRequested = false;
  agent.agentRunResponseText.clear();
  agent.agentRunParts.clear();
  agent.agentPendingApprovals.clear();
  agent.agentDeniedToolCalls.clear();
  agent.agentHiddenToolCalls.clear();
}

// Pre-increment: the first call in a run returns 1, so a seq of 0 means the run has not emitted
// anything yet.
uint64_t nextAgentRunEventSeqLocked(AgentState& agent) {
  agent.agentRunHasActivity = true;
  return ++agent.agentRunEventSeq;
}

void appendAgentTextDeltaLocked(AgentState& agent, const std::string& delta) {
  std::vector<AgentChatMessagePart>& parts = agent.agentRunParts;
  if (!parts.empty() && parts.back().type == "text") {
    parts.back().text += delta;
  } else {
    // Text resumed after reasoning or a tool call starts a new paragraph.
    std::string& text = agent.agentRunResponseText;
    // Example: text "Hi", then a tool call, then the delta "Done" gives the response text
    // "Hi\n\nDone". If the earlier text already ends in a newline, nothing is inserted. The
    // separator goes only into the response text, never into the new part.
    if (!text.empty() && text.back() != '\n') text += "\n\n";
    parts.push_back({.type = "text", .text = delta});
  }
  agent.agentRunResponseText += delta;
}

// Reasoning is kept only in parts and is never added to the response text.
void appendAgentReasoningDeltaLocked(AgentState& agent, const std::string& delta) {
  std::vector<AgentChatMessagePart>& parts = agent.agentRunParts;
  if (!parts.empty() && parts.back().type == "reasoning") {
    parts.back().text += delta;
  } else {
    parts.push_back({.type = "reasoning", .text = delta});
  }
}

void updateAgentToolPartLocked(AgentState& agent, const std::string& toolCallId,
                               const std::string& toolName, const std::string& state,
                               const Json& input) {
  AgentChatMessagePart& part = ToolPart(agent, toolCallId, toolName);
  part.state = state;
  // An empty name keeps the stored name and a null input keeps the earlier arguments, so a later
  // update that lacks them loses nothing.
  if (!toolName.empty()) part.toolName = toolName;
  if (!input.is_null()) part.input = input;
}

void finishAgentToolPartLocked(AgentState& agent, const std::string& toolCallId,
                               const std::string& toolName, const std::string& output, bool isError,
                               bool refused, const std::string& reason) {
  AgentChatMessagePart& part = ToolPart(agent, toolCallId, toolName);
  // A refused call records only the denial and its reason; any output or error text it already had
  // is left as it was.
  if (refused) {
    part.state = "output-denied";
    part.approval = AgentChatToolApproval{false, reason};
    return;
  }
  // Any call that was not refused counts as approved, whether it then failed or succeeded.
  part.approval = AgentChatToolApproval{true, ""};
  if (isError) {
    part.state = "output-error";
    // A failure that comes with no text shows kAgentToolFailedText, so the message is never empty.
    part.errorText = output.empty() ? std::string(kAgentToolFailedText) : output;
  } else {
    part.state = "output-available";
    part.output = output;
  }
}

}  // namespace brevault

// Steps on the run state; every one runs under the agent lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "agent/agent_state.h"
#include "common/json.h"

namespace brevault {

// Resets the run, keeping the id counter, the worker and the pending usage request.
void clearActiveRunLocked(AgentState& agent);
// The next event number of a run that produced something.
uint64_t nextAgentRunEventSeqLocked(AgentState& agent);
void appendAgentTextDeltaLocked(AgentState& agent, const std::string& delta);
void appendAgentReasoningDeltaLocked(AgentState& agent, const std::string& delta);
// Finds the call's tool part (or adds one) and sets its state, its name when given and its input
// when present.
void updateAgentToolPartLocked(AgentState& agent, const std::string& toolCallId,
                               const std::string& toolName, const std::string& state,
                               const Json& input);
void finishAgentToolPartLocked(AgentState& agent, const std::string& toolCallId,
                               const std::string& toolName, const std::string& output, bool isError,
                               bool refused, const std::string& reason);

inline constexpr std::string_view kAgentToolFailedText = "Command failed.";

}  // namespace brevault

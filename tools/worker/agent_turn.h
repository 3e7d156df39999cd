// One turn of the conversation: the user's message, then model answers and tool calls until the
// model stops asking for tools, reported as lines and ended by "agent_settled".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "approval_desk.h"
#include "conversation.h"
#include "worker_settings.h"

namespace brevault::worker {

struct TurnContext {
  const WorkerSettings& settings;
  const std::string& systemPrompt;
  Conversation& conversation;
  ApprovalDesk& desk;
  const std::atomic<bool>& aborted;
  std::function<void(int64_t totalTokens)> onUsage;
};

void RunTurn(TurnContext& turn, const std::string& userMessage);

}  // namespace brevault::worker

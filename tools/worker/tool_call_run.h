// Running one tool call the model asked for, reported as "tool_execution_start" and
// "tool_execution_end", with the user's approval first when the tool changes something.
#pragma once

#include <atomic>
#include <string>

#include "approval_desk.h"
#include "model_reply.h"
#include "worker_settings.h"

namespace brevault::worker {

// The text the model gets back as the call's result.
std::string RunToolCall(const WorkerSettings& settings, const ToolCall& call, ApprovalDesk& desk,
                        const std::atomic<bool>& aborted);

}  // namespace brevault::worker

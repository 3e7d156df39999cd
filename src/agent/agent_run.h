// One assistant response at a time: starting it, turning every worker line into run state and
// "agent:" events, tool approvals, stopping and shutting down.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace brevault {

struct App;
struct AgentWorkerProcess;

Result<std::string> StartAgentRun(App& app, std::string chatId, std::string runId,
                                  std::string message);
Status StopAgentRun(App& app);
Status RespondAgentToolApproval(App& app, std::string approvalId, bool approved,
                                std::string reason);
// Always succeeds; also run once when the program leaves its main loop.
Status ShutdownAgent(App& app);
std::string GetDefaultAgentModel(App& app);

// Called on the worker's output-reader thread for every non-empty line, in order.
void handlePiRpcLine(App& app, AgentWorkerProcess& worker, std::string_view line);

struct FinishedRun {
  uint64_t nextSeq = 0;
  bool wasCurrent = false;
};
// Ends the run `runId` if it is still the current one.
FinishedRun finishAgentRun(App& app, const std::string& runId);

// The last exit step of a worker: forget it if current, and end a running response with
// "agent:error".
void endRunOfExitedWorker(App& app, AgentWorkerProcess& worker);

}  // namespace brevault

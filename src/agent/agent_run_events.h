// The "agent:" events that end a run; emitted after the agent lock is released.
#pragma once

#include <cstdint>
#include <string>

namespace brevault {

struct App;

void emitAgentRunError(App& app, const std::string& runId, uint64_t seq, const std::string& error);
void emitAgentRunDone(App& app, const std::string& runId, uint64_t seq, bool stopped);

}  // namespace brevault

/*
 * Turns the two ways a run ends into "agent:error" and "agent:done" events, each carrying the run
 * id and that event's number.
 */
#include "agent/agent_run_events.h"

#include "app/events.h"

namespace brevault {

void emitAgentRunError(App& app, const std::string& runId, uint64_t seq, const std::string& error) {
  EmitEvent(&app, "agent:error", Json{{"runId", runId}, {"seq", seq}, {"error", error}});
}

void emitAgentRunDone(App& app, const std::string& runId, uint64_t seq, bool stopped) {
  EmitEvent(&app, "agent:done", Json{{"runId", runId}, {"seq", seq}, {"stopped", stopped}});
}

}  // namespace brevault

// What each worker line does to the run.
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "agent/agent_chat_store.h"
#include "agent/agent_protocol.h"
#include "agent/agent_run.h"
#include "agent/agent_run_events.h"
#include "agent/agent_run_state.h"
#include "agent/agent_worker.h"
#include "app/app.h"
#include "app/events.h"
#include "common/password_masking.h"
#include "common/text.h"

namespace brevault {

namespace {

// HandleDialogRequest sends only confirm dialogs whose title starts with this prefix on to
// HandleApprovalRequest. That is why the substring taken there always fits inside the title.
constexpr std::string_view kApprovalTitlePrefix = "olvi-tool-approval:";

// Every run event sent to the front end starts from this base. Handlers add their own keys after
// they release the lock.
Json RunEvent(const std::string& runId, uint64_t seq) {
  return Json{{"runId", runId}, {"seq", seq}};
}

// The chat is remembered before sending because the stats response names no chat. An empty chat ID
// sends nothing.
void requestAgentUsageUpdate(App& app, AgentWorkerProcess& worker, const std::string& chatId) {
  if (chatId.empty()) return;
  {
    std::lock_guard lock(app.agent.agentMu);
    app.agent.agentUsageChatID = chatId;
  }
  (void)sendCommand(worker, Json{{"type", "get_session_stats"}});
}

void handleAgentSessionStatsResponse(App& app, const Json& data) {
  std::string chatId;
  {
    std::lock_guard lock(app.agent.agentMu);
    // Taking and clearing the chat ID at once means each request produces at most one usage
    // record, even if the worker answers twice.
    chatId = std::exchange(app.agent.agentUsageChatID, "");
  }
  if (chatId.empty() || !data.is_object()) return;
  const Json* usage = FindKey(data, "contextUsage");
  if (!usage || !usage->is_object()) return;
  const Json* tokens = FindKey(*usage, "tokens");
  const Json* window = FindKey(*usage, "contextWindow");
  const Json* percent = FindKey(*usage, "percent");
  if (!tokens || !tokens->is_number_integer()) return;
  // A field that is present with the wrong type drops the whole response rather than recording
  // part of it.
  if (window && !window->is_null() && !window->is_number_integer()) return;
  if (percent && !percent->is_null() && !percent->is_number()) return;
  int64_t used = tokens->get<int64_t>();
  int64_t contextWindow = window && !window->is_null() ? window->get<int64_t>() : 0;
  // A missing or non-positive window is dropped, which also keeps the division below away from
  // zero.
  if (contextWindow <= 0) return;
  // A percent sent by the worker wins; otherwise it is computed, e.g. 3000 tokens in a 12000-token
  // window gives 25.
  double share = percent && !percent->is_null()
                     ? percent->get<double>()
                     : static_cast<double>(used) / static_cast<double>(contextWindow) * 100;
  recordAgentChatTokenUsage(app, chatId, used, contextWindow, share);
  EmitEvent(&app, "agent:usage",
            Json{{"chatId", chatId},
                 {"tokensUsed", used},
                 {"contextWindowTokens", contextWindow},
                 {"percent", share}});
}

// Stats answers update usage. Session-switch answers wake whoever waits on that command ID. Of
// prompt answers, only a failure is acted on.
void HandleResponse(App& app, AgentWorkerProcess& worker, const piRpcEnvelope& line) {
  if (line.command == "get_session_stats") {
    if (line.success) handleAgentSessionStatsResponse(app, line.data);
    return;
  }
  if (line.command == "switch_session" || line.command == "new_session") {
    Status result = Ok();
    if (!line.success) {
      std::string error(TrimSpace(line.error));
      // A blank worker error still yields a message, e.g. "new_session failed".
      result = Fail(error.empty() ? fmt::format("{} failed", line.command) : error);
    }
    return resolveWaiter(worker, line.id, std::move(result));
  }
  if (line.command != "prompt" || line.success) return;
  AgentState& agent = app.agent;
  std::string runId;
  uint64_t seq = 0;
  {
    std::lock_guard lock(agent.agentMu);
    // Only the rejection of the prompt that started the current run ends it; a late answer to any
    // other prompt ID is ignored.
    if (!agent.agentRunActive || agent.agentPromptCmdID != line.id) return;
    runId = agent.agentRunID;
    // The sequence number is taken before the run is cleared, so the error event follows the run's
    // last event.
    seq = agent.agentRunEventSeq + 1;
    clearActiveRunLocked(agent);
  }
  std::string error(TrimSpace(line.error));
  emitAgentRunError(app, runId, seq, error.empty() ? "Olvi Agent rejected the prompt." : error);
}

void HandleMessageUpdate(App& app, const piRpcEnvelope& line) {
  bool text = line.messageEventType == "text_delta";
  bool thinking = line.messageEventType == "thinking_delta";
  // Only non-empty text and reasoning deltas count. Each one is appended and numbered inside the
  // same lock, so event order matches append order.
  if ((!text && !thinking) || line.messageEventDelta.empty()) return;
  AgentState& agent = app.agent;
  Json event;
  {
    std::lock_guard lock(agent.agentMu);
    if (!agent.agentRunActive) return;
    event = RunEvent(agent.agentRunID, nextAgentRunEventSeqLocked(agent));
    if (text) {
      appendAgentTextDeltaLocked(agent, line.messageEventDelta);
    } else {
      appendAgentReasoningDeltaLocked(agent, line.messageEventDelta);
    }
  }
  event["delta"] = line.messageEventDelta;
  EmitEvent(&app, text ? "agent:text-delta" : "agent:thinking-delta", event);
}

void HandleMessageEnd(App& app, const piRpcEnvelope& line) {
  if (!line.message.is_object()) return;
  // An assistant message that stopped with an error leaves its text as the run's last error, which
  // HandleSettled then reports instead of a normal finish. A blank error text changes nothing.
  Result<std::string> error = ReadJsonRecord<std::string>([&] {
    if (StringField(line.message, "role") != "assistant") return std::string();
    if (StringField(line.message, "stopReason") != "error") return std::string();
    return std::string(TrimSpace(StringField(line.message, "errorMessage")));
  });
  if (!error || error->empty()) return;
  std::lock_guard lock(app.agent.agentMu);
  if (app.agent.agentRunActive) app.agent.agentRunLastError = *error;
}

void HandleToolStart(App& app, AgentWorkerProcess& worker, const piRpcEnvelope& line) {
  if (TrimSpace(line.toolCallId).empty()) return;
  AgentState& agent = app.agent;
  Json event;
  {
    std::lock_guard lock(agent.agentMu);
    if (!agent.agentRunActive) return;
    // Reads of the worker's own skill files are kept out of the chat. Remembering the call ID lets
    // HandleToolEnd drop the matching end as well.
    if (isAgentSkillFileRead(worker.tempAgentDir, line.toolName, line.args)) {
      agent.agentHiddenToolCalls[line.toolCallId] = true;
      return;
    }
    event = RunEvent(agent.agentRunID, nextAgentRunEventSeqLocked(agent));
    updateAgentToolPartLocked(agent, line.toolCallId, line.toolName, "input-available", line.args);
  }
  event["toolCallId"] = line.toolCallId;
  event["toolName"] = line.toolName;
  event["input"] = line.args;
  EmitEvent(&app, "agent:tool-input-available", event);
}

void HandleToolEnd(App& app, const piRpcEnvelope& line) {
  if (TrimSpace(line.toolCallId).empty()) return;
  std::string output = extractPiToolOutputText(line.resultContent);
  // Our worker hides template passwords itself; one that does not must not put them in chats.
  if (std::optional<std::string> masked = MaskPasswordsInJsonText(output)) output = *masked;
  AgentState& agent = app.agent;
  Json event;
  {
    std::lock_guard lock(agent.agentMu);
    if (!agent.agentRunActive) return;
    // A hidden call ends here without an event; erasing it keeps the set from growing over the
    // run.
    if (agent.agentHiddenToolCalls.erase(line.toolCallId) > 0) return;
    event = RunEvent(agent.agentRunID, ++agent.agentRunEventSeq);
    event["toolCallId"] = line.toolCallId;
    // A call the user denied is finished as refused with the recorded reason. The denial is
    // consumed, so it applies to this one end only.
    auto denied = agent.agentDeniedToolCalls.find(line.toolCallId);
    bool refused = denied != agent.agentDeniedToolCalls.end();
    std::string reason = refused ? denied->second : "";
    if (refused) agent.agentDeniedToolCalls.erase(denied);
    finishAgentToolPartLocked(agent, line.toolCallId, line.toolName, output, line.isError, refused,
                              reason);
    if (refused) {
      event["denied"] = true;
      event["reason"] = reason;
    } else if (line.isError) {
      // A failed tool that returned no text still shows a fixed failure text.
      event["error"] = output.empty() ? std::string(kAgentToolFailedText) : output;
    } else {
      event["output"] = output;
    }
  }
  EmitEvent(&app, "agent:tool-output", event);
}

void AnswerApproval(AgentWorkerProcess& worker, const std::string& id, bool confirmed) {
  (void)sendCommand(worker,
                    Json{{"type", "extension_ui_response"}, {"id", id}, {"confirmed", confirmed}});
}

struct ApprovalRequest {
  std::string toolCallId;
  std::string toolName;
  Json input;
};

// "message" is a JSON string whose text is the request object.
std::optional<ApprovalRequest> ReadApprovalRequest(const Json& message) {
  // Any parse or type failure gives none, and the caller answers that with a refusal.
  if (!message.is_string()) return std::nullopt;
  Result<ApprovalRequest> request = ReadJsonRecord<ApprovalRequest>([&] {
    Json json = ParseJsonRecordText(message.get<std::string>());
    RequireJsonObject(json);
    const Json* input = FindKey(json, "input");
    if (input && !input->is_null() && !input->is_object()) {
      throw JsonFieldError("\"input\" is not an object");
    }
    return ApprovalRequest{StringField(json, "toolCallId"), StringField(json, "toolName"),
                           input ? *input : Json(nullptr)};
  });
  if (!request) return std::nullopt;
  return std::move(*request);
}

void HandleApprovalRequest(App& app, AgentWorkerProcess& worker, const piRpcEnvelope& line) {
  std::optional<ApprovalRequest> request = ReadApprovalRequest(line.message);
  if (!request) return AnswerApproval(worker, line.id, false);
  // Without a call ID in the body, the title text after the prefix serves as the ID, e.g.
  // "olvi-tool-approval:call-7" gives "call-7".
  if (request->toolCallId.empty()) {
    request->toolCallId = line.title.substr(kApprovalTitlePrefix.size());
  }
  AgentState& agent = app.agent;
  Json event;
  {
    std::lock_guard lock(agent.agentMu);
    if (agent.agentRunActive) {
      event = RunEvent(agent.agentRunID, nextAgentRunEventSeqLocked(agent));
      // The pending entry is keyed by the worker's request ID and tied to this run.
      // RespondAgentToolApproval later checks both before answering.
      agent.agentPendingApprovals[line.id] = {agent.agentRunID, request->toolCallId,
                                              request->toolName};
      updateAgentToolPartLocked(agent, request->toolCallId, request->toolName, "approval-requested",
                                request->input);
    }
  }
  // With no active run the event stays null, and the worker gets a refusal so it is not left
  // waiting.
  if (event.is_null()) return AnswerApproval(worker, line.id, false);
  event["approvalId"] = line.id;
  event["toolCallId"] = request->toolCallId;
  event["toolName"] = request->toolName;
  event["input"] = request->input;
  EmitEvent(&app, "agent:tool-approval-request", event);
}

void HandleDialogRequest(App& app, AgentWorkerProcess& worker, const piRpcEnvelope& line) {
  if (line.method == "confirm" && line.title.starts_with(kApprovalTitlePrefix)) {
    return HandleApprovalRequest(app, worker, line);
  }
  // Other dialogs of these kinds are cancelled at once. Requests with no ID, or with any other
  // method, get no reply at all.
  static constexpr std::string_view kDialogs[] = {"confirm", "select", "input", "editor"};
  if (line.id.empty() ||
      std::find(std::begin(kDialogs), std::end(kDialogs), line.method) == std::end(kDialogs)) {
    return;
  }
  (void)sendCommand(worker,
                    Json{{"type", "extension_ui_response"}, {"id", line.id}, {"cancelled", true}});
}

void HandleSettled(App& app, AgentWorkerProcess& worker, const piRpcEnvelope& line) {
  AgentState& agent = app.agent;
  std::string runId, chatId, lastError, text;
  std::vector<AgentChatMessagePart> parts;
  bool activity = false;
  uint64_t seq = 0;
  {
    std::lock_guard lock(agent.agentMu);
    if (!agent.agentRunActive) return;
    // The run is closed under the lock and its results copied out, so later events of the same run
    // find it inactive and are dropped.
    seq = ++agent.agentRunEventSeq;
    runId = agent.agentRunID;
    chatId = agent.agentRunSessionID;
    lastError = agent.agentRunLastError;
    activity = agent.agentRunHasActivity;
    text = agent.agentRunResponseText;
    parts = agent.agentRunParts;
    clearActiveRunLocked(agent);
  }
  // Usage is requested after every settled run that has a chat, whatever the outcome.
  requestAgentUsageUpdate(app, worker, chatId);
  // The checks run in order: stop, then reported error, then normal completion. A stopped run ends
  // as done, not failed, and any partial text or parts are saved as cancelled. A run with no
  // activity at all is reported as an empty response.
  if (line.aborted) {
    if (!text.empty() || !parts.empty()) {
      recordAgentAssistantMessage(app, chatId, runId, text, "cancelled", parts);
    }
    return emitAgentRunDone(app, runId, seq, true);
  }
  if (!lastError.empty()) return emitAgentRunError(app, runId, seq, lastError);
  if (activity) {
    recordAgentAssistantMessage(app, chatId, runId, text, "sent", parts);
    return emitAgentRunDone(app, runId, seq, false);
  }
  emitAgentRunError(app, runId, seq, "OpenRouter returned an empty response.");
}

}  // namespace

// Every output line of the worker passes through here. Lines that do not parse and unknown types
// are ignored.
void handlePiRpcLine(App& app, AgentWorkerProcess& worker, std::string_view text) {
  std::optional<piRpcEnvelope> line = ParsePiRpcLine(text);
  if (!line) return;
  const std::string& type = line->type;
  if (type == "response") return HandleResponse(app, worker, *line);
  if (type == "message_update") return HandleMessageUpdate(app, *line);
  if (type == "message_end") return HandleMessageEnd(app, *line);
  if (type == "tool_execution_start") return HandleToolStart(app, worker, *line);
  if (type == "tool_execution_end") return HandleToolEnd(app, *line);
  if (type == "extension_ui_request") return HandleDialogRequest(app, worker, *line);
  if (type == "agent_settled") return HandleSettled(app, worker, *line);
}

}  // namespace brevault

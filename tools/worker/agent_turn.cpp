#include "agent_turn.h"

#include <cstdio>

#include "history_budget.h"
#include "line_writer.h"
#include "model_client.h"
#include "tool_call_run.h"
#include "tools.h"

namespace brevault::worker {

namespace {

// A model that keeps calling tools is stopped after this many answers in one turn.
constexpr int kMaxAnswersPerTurn = 24;

void Settle(bool aborted) { WriteLine({{"type", "agent_settled"}, {"aborted", aborted}}); }

void MessageEnd(const std::string& stopReason, const std::string& error = "") {
  WriteLine(
      {{"type", "message_end"},
       {"message", {{"role", "assistant"}, {"stopReason", stopReason}, {"errorMessage", error}}}});
}

void Delta(const char* type, std::string_view delta) {
  WriteLine({{"type", "message_update"},
             {"assistantMessageEvent", {{"type", type}, {"delta", std::string(delta)}}}});
}

Json AssistantMessage(const ModelReply& reply) {
  Json message = {{"role", "assistant"}, {"content", reply.text}};
  if (reply.toolCalls.empty()) return message;
  Json calls = Json::array();
  for (const ToolCall& call : reply.toolCalls) {
    calls.push_back({{"id", call.id},
                     {"type", "function"},
                     {"function", {{"name", call.name}, {"arguments", call.arguments}}}});
  }
  message["tool_calls"] = calls;
  return message;
}

Json ToolResultMessage(const ToolCall& call, const std::string& text) {
  return {{"role", "tool"}, {"tool_call_id", call.id}, {"content", text}};
}

// A model that leaves out a call's id still gets one, so its result can be matched.
void NameUnnamedCalls(ModelReply& reply, int answer) {
  for (size_t i = 0; i < reply.toolCalls.size(); ++i) {
    if (reply.toolCalls[i].id.empty()) {
      reply.toolCalls[i].id = "call-" + std::to_string(answer) + "-" + std::to_string(i);
    }
  }
}

// The session file is the memory of later turns; one that cannot be written is worth a note, but
// the turn goes on from memory.
void Keep(TurnContext& turn, Json message) {
  if (Status kept = turn.conversation.Add(std::move(message)); !kept) {
    std::fprintf(stderr, "%s\n", kept.error().message().c_str());
  }
}

// The whole conversation, with the oldest tool results left out once it outgrows the model's
// context window; the session file keeps them.
Json RequestMessages(const TurnContext& turn, const Json& tools) {
  Json messages = Json::array({{{"role", "system"}, {"content", turn.systemPrompt}}});
  for (const Json& message : turn.conversation.Messages()) messages.push_back(message);
  TrimOldToolResults(messages, tools, RequestByteBudget());
  return messages;
}

// Keeps what the user saw of an answer cut short, so the conversation goes on from there.
void KeepPartialAnswer(TurnContext& turn, const ModelReply& reply) {
  if (!reply.text.empty()) Keep(turn, {{"role", "assistant"}, {"content", reply.text}});
}

// Runs the calls of one answer; false when the turn was aborted on the way.
bool RunCalls(TurnContext& turn, const ModelReply& reply) {
  for (const ToolCall& call : reply.toolCalls) {
    std::string result = turn.aborted.load()
                             ? "Cancelled by the user."
                             : RunToolCall(turn.settings, call, turn.desk, turn.aborted);
    Keep(turn, ToolResultMessage(call, result));
  }
  return !turn.aborted.load();
}

}  // namespace

void RunTurn(TurnContext& turn, const std::string& userMessage) {
  Keep(turn, {{"role", "user"}, {"content", userMessage}});
  ReplyListener listener{[](std::string_view delta) { Delta("text_delta", delta); },
                         [](std::string_view delta) { Delta("thinking_delta", delta); }};
  const Json tools = ToolDefinitions();
  for (int answer = 1; answer <= kMaxAnswersPerTurn; ++answer) {
    ModelReply reply = StreamCompletion(turn.settings, RequestMessages(turn, tools), tools,
                                        listener, turn.aborted);
    if (turn.aborted.load()) {
      KeepPartialAnswer(turn, reply);
      return Settle(true);
    }
    if (!reply.error.empty()) {
      MessageEnd("error", reply.error);
      return Settle(false);
    }
    if (reply.totalTokens) {
      (void)turn.conversation.RecordUsage(*reply.totalTokens);
      turn.onUsage(*reply.totalTokens);
    }
    NameUnnamedCalls(reply, answer);
    Keep(turn, AssistantMessage(reply));
    if (reply.toolCalls.empty()) {
      MessageEnd("stop");
      return Settle(false);
    }
    MessageEnd("toolUse");
    if (!RunCalls(turn, reply)) return Settle(true);
  }
  MessageEnd("error", "the assistant stopped after " + std::to_string(kMaxAnswersPerTurn) +
                          " answers in one turn");
  Settle(false);
}

}  // namespace brevault::worker

/*
 * Run reads standard input on the main thread and Handle dispatches each JSON object by its type.
 * A prompt starts RunTurn on turn_, while abort, approval answers and stats requests go on being
 * served on the main thread. turnRunning_ and aborted_ are the atomics both threads share, and
 * totalTokens_ is guarded by usageMu_. Session switches are refused while a turn runs, so
 * conversation_ has one user at a time.
 */
#include "command_loop.h"

#include <iostream>

#include "agent_turn.h"
#include "common/text.h"
#include "line_writer.h"
#include "model_client.h"
#include "system_prompt.h"

namespace brevault::worker {

CommandLoop::CommandLoop(WorkerSettings settings)
    : settings_(std::move(settings)), systemPrompt_(SystemPrompt(settings_)) {}

// Raising the flag and waking the desk lets a turn blocked on an approval return, so the join does
// not hang on it.
CommandLoop::~CommandLoop() {
  aborted_ = true;
  desk_.Wake();
  if (turn_.joinable()) turn_.join();
}

void CommandLoop::Run() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (TrimSpace(line).empty()) continue;
    Result<Json> command = ParseJson(line);
    // Lines that are not JSON objects are dropped without any response.
    if (command && command->is_object()) Handle(*command);
  }
}

void CommandLoop::Handle(const Json& command) {
  std::string type = ReadString(command, "type").value_or("");
  std::string id = ReadString(command, "id").value_or("");
  if (type == "prompt") {
    Prompt(id, ReadString(command, "message").value_or(""));
  } else if (type == "abort") {
    Abort(id);
  } else if (type == "switch_session") {
    SwitchSession(id, ReadString(command, "sessionPath").value_or(""));
  } else if (type == "get_session_stats") {
    SessionStats();
  } else if (type == "extension_ui_response") {
    // A cancelled dialog counts as a refusal whatever confirmed says.
    bool cancelled = ReadBool(command, "cancelled").value_or(false);
    desk_.Answer(id, ReadBool(command, "confirmed").value_or(false) && !cancelled);
  } else if (!type.empty()) {
    WriteResponse(type, id, false, "unknown command \"" + type + "\"");
  }
}

void CommandLoop::Prompt(const std::string& id, const std::string& message) {
  if (turnRunning_.load()) return WriteResponse("prompt", id, false, "a turn is already running");
  if (TrimSpace(message).empty()) return WriteResponse("prompt", id, false, "empty prompt");
  // A finished turn's thread stays joinable; it has to be joined before turn_ is assigned, since
  // assigning over a joinable std::thread terminates the program.
  if (turn_.joinable()) turn_.join();
  aborted_ = false;
  // Set before the thread starts, so a second prompt or a session switch arriving at once is
  // refused.
  turnRunning_ = true;
  WriteResponse("prompt", id, true);
  turn_ = std::thread([this, message] {
    TurnContext turn{
        settings_, systemPrompt_, conversation_, desk_, aborted_, [this](int64_t tokens) {
          std::lock_guard lock(usageMu_);
          totalTokens_ = tokens;
        }};
    RunTurn(turn, message);
    turnRunning_ = false;
  });
}

void CommandLoop::Abort(const std::string& id) {
  // Prompt clears the flag for each new turn, so it is raised only while a turn runs; the desk is
  // woken either way.
  if (turnRunning_.load()) aborted_ = true;
  desk_.Wake();
  WriteResponse("abort", id, true);
}

void CommandLoop::SwitchSession(const std::string& id, const std::string& sessionPath) {
  if (turnRunning_.load()) {
    return WriteResponse("switch_session", id, false, "cannot switch session during a turn");
  }
  if (TrimSpace(sessionPath).empty()) {
    return WriteResponse("switch_session", id, false, "session path is empty");
  }
  Result<Conversation> opened = Conversation::Open(sessionPath);
  if (!opened) return WriteResponse("switch_session", id, false, opened.error().message());
  conversation_ = std::move(*opened);
  {
    std::lock_guard lock(usageMu_);
    totalTokens_ = conversation_.TotalTokens();
  }
  WriteResponse("switch_session", id, true);
}

void CommandLoop::SessionStats() {
  std::optional<int64_t> tokens;
  {
    std::lock_guard lock(usageMu_);
    tokens = totalTokens_;
  }
  Json usage = {{"tokens", nullptr}, {"contextWindow", kContextWindowTokens}, {"percent", nullptr}};
  if (tokens) {
    usage["tokens"] = *tokens;
    // Percent of the window: 50000 tokens, if the window were 200000 tokens, would give 25.
    usage["percent"] = static_cast<double>(*tokens) * 100.0 / kContextWindowTokens;
  }
  Json line = {{"type", "response"},
               {"command", "get_session_stats"},
               {"success", true},
               {"data", {{"contextUsage", usage}}}};
  WriteLine(line);
}

}  // namespace brevault::worker

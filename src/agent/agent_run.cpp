/*
 * Starts, stops and ends assistant runs served by one worker process, coordinating through
 * AgentState under agentMu. StartAgentRun checks the message, chat ID and stored key, marks the
 * run active and records the user message. It then hands the prompt to a detached dispatcher
 * thread, which obtains the worker, switches it to the chat's session and writes the prompt. Stop
 * requests, tool approvals, worker exits and shutdown change the same state from other threads, so
 * each step first checks that its run is still the current one. A count of running dispatchers
 * lets shutdown wait for them before closing any worker they installed.
 */
#include "agent/agent_run.h"

#include <fmt/format.h>

#include <thread>
#include <utility>

#include "agent/agent_api_key.h"
#include "agent/agent_chat_rules.h"
#include "agent/agent_chat_store.h"
#include "agent/agent_run_events.h"
#include "agent/agent_run_state.h"
#include "agent/agent_worker.h"
#include "app/app.h"
#include "common/text.h"

namespace brevault {

namespace {

bool HasStoredApiKey() {
  Result<std::string> key = readAgentApiKey();
  return key && !TrimSpace(*key).empty();
}

struct PromptDispatch {
  std::string chatId{};
  std::string runId{};
  std::string promptId{};
  std::string message{};
};

void FailRun(App& app, const std::string& runId, const std::string& text) {
  // Only the caller that actually clears the current run emits the error, so a run that ends twice
  // is reported once.
  FinishedRun finished = finishAgentRun(app, runId);
  if (finished.wasCurrent) emitAgentRunError(app, runId, finished.nextSeq, text);
}

// Makes the worker use the chat's session file; the error text is the run's failure.
Status SwitchSessionIfNeeded(App& app, AgentWorkerProcess& worker, const std::string& chatId) {
  Result<std::filesystem::path> sessionPath = agentSessionFilePath(chatId);
  if (!sessionPath) {
    return Fail(fmt::format("Invalid Olvi Agent session ID: {}", sessionPath.error().message()));
  }
  bool differs = false;
  std::string switchId;
  {
    std::lock_guard lock(app.agent.agentMu);
    differs = worker.sessionID != chatId;
    // The shared counter gives each command a fresh ID, e.g. "switch-session-6". It advances even
    // when no switch is needed.
    switchId = fmt::format("switch-session-{}", ++app.agent.agentRunSeq);
  }
  if (!differs) return Ok();
  if (Status switched = sendSwitchSession(worker, switchId, *sessionPath); !switched) {
    return Fail(fmt::format("Failed to switch Olvi Agent session: {}", switched.error().message()));
  }
  // The session is recorded only after a successful switch, so after a failed switch the next run
  // tries again.
  std::lock_guard lock(app.agent.agentMu);
  worker.sessionID = chatId;
  return Ok();
}

// A worker that died at start fails the first command written to it; the user is told what
// the worker said, not that the pipe broke.
void FailRunWithWorker(App& app, const std::string& runId, AgentWorkerProcess& worker,
                       const std::string& text) {
  FailRun(app, runId, agentWorkerEnded(worker) ? agentWorkerExitText(worker) : text);
}

void dispatchPiPrompt(App& app, const PromptDispatch& prompt) {
  Result<std::shared_ptr<AgentWorkerProcess>> worker = ensureAgentWorker(app);
  if (!worker) return FailRun(app, prompt.runId, worker.error().message());
  if (!prompt.chatId.empty()) {
    if (Status switched = SwitchSessionIfNeeded(app, **worker, prompt.chatId); !switched) {
      return FailRunWithWorker(app, prompt.runId, **worker, switched.error().message());
    }
  }
  {
    AgentState& agent = app.agent;
    std::unique_lock lock(agent.agentMu);
    // A stop, or a different current run, that arrived while the worker was being obtained ends
    // this run as cancelled without sending the prompt.
    if (!agent.agentRunActive || agent.agentRunID != prompt.runId || agent.agentRunStopRequested) {
      lock.unlock();
      FinishedRun finished = finishAgentRun(app, prompt.runId);
      if (finished.wasCurrent) emitAgentRunDone(app, prompt.runId, finished.nextSeq, true);
      return;
    }
    // From here the worker may answer at any moment; a failed write ends the run anyway.
    agent.agentRunPromptSent = true;
  }
  Json command = {{"id", prompt.promptId}, {"type", "prompt"}, {"message", prompt.message}};
  if (Status sent = sendCommand(**worker, command); !sent) {
    return FailRunWithWorker(
        app, prompt.runId, **worker,
        fmt::format("Failed to send prompt to Olvi Agent worker: {}", sent.error().message()));
  }
  // A stop between the check above and the prompt's write sent its abort before the turn
  // existed, where it does nothing: ask again now that the turn runs.
  std::string abortId;
  {
    std::lock_guard lock(app.agent.agentMu);
    AgentState& agent = app.agent;
    if (!agent.agentRunActive || agent.agentRunID != prompt.runId || !agent.agentRunStopRequested) {
      return;
    }
    abortId = fmt::format("abort-{}", ++agent.agentRunSeq);
  }
  (void)sendCommand(**worker, Json{{"id", abortId}, {"type", "abort"}});
}

void StartDispatcher(App& app, PromptDispatch prompt) {
  AgentState& agent = app.agent;
  {
    std::lock_guard lock(agent.dispatchersMu);
    // The count is raised before the thread exists, so ShutdownAgent cannot miss a dispatcher that
    // has not yet begun.
    ++agent.dispatchersRunning;
  }
  std::thread([&app, prompt = std::move(prompt)] {
    dispatchPiPrompt(app, prompt);
    AgentState& state = app.agent;
    std::lock_guard lock(state.dispatchersMu);
    --state.dispatchersRunning;
    state.dispatchersDone.notify_all();
  }).detach();
}

void WaitForDispatchers(AgentState& agent) {
  std::unique_lock lock(agent.dispatchersMu);
  agent.dispatchersDone.wait(lock, [&] { return agent.dispatchersRunning == 0; });
}

std::shared_ptr<AgentWorkerProcess> TakeWorker(AgentState& agent) {
  std::lock_guard lock(agent.agentMu);
  return std::exchange(agent.agentWorker, nullptr);
}

}  // namespace

FinishedRun finishAgentRun(App& app, const std::string& runId) {
  AgentState& agent = app.agent;
  std::lock_guard lock(agent.agentMu);
  if (!agent.agentRunActive || agent.agentRunID != runId) return {};
  // nextSeq is the number for the closing event, one past the last event sent. An unknown or
  // already ended run returns an empty result.
  FinishedRun finished{agent.agentRunEventSeq + 1, true};
  clearActiveRunLocked(agent);
  return finished;
}

Result<std::string> StartAgentRun(App& app, std::string chatId, std::string runId,
                                  std::string message) {
  std::string text(TrimSpace(message));
  if (text.empty()) return Fail("message cannot be empty");
  std::string chat(TrimSpace(chatId));
  if (!chat.empty()) {
    Result<std::string> valid = validateAgentChatID(chat);
    if (!valid) return Fail(valid.error());
  }
  if (!HasStoredApiKey()) {
    return Fail("Olvi Agent API key is not configured. Add your OpenRouter API key in Settings.");
  }

  AgentState& agent = app.agent;
  PromptDispatch prompt{.chatId = chat, .message = text};
  {
    std::lock_guard lock(agent.agentMu);
    // Only one run may be active at a time; a second start is refused rather than queued.
    if (agent.agentRunActive) return Fail("an Olvi Agent response is already in progress");
    uint64_t number = ++agent.agentRunSeq;
    std::string given(TrimSpace(runId));
    // For example, with agentRunSeq at 4 the number is 5, giving "agent-run-5" when no run ID was
    // given, and "prompt-5".
    prompt.runId = given.empty() ? fmt::format("agent-run-{}", number) : given;
    prompt.promptId = fmt::format("prompt-{}", number);
    clearActiveRunLocked(agent);
    agent.agentRunActive = true;
    agent.agentRunID = prompt.runId;
    agent.agentRunSessionID = chat;
    agent.agentPromptCmdID = prompt.promptId;
  }
  // If the user message cannot be saved, the run is undone before any dispatcher starts.
  if (Status recorded = recordAgentUserMessage(app, chat, prompt.runId, text); !recorded) {
    (void)finishAgentRun(app, prompt.runId);
    return Fail(recorded.error());
  }
  std::string started = prompt.runId;
  StartDispatcher(app, std::move(prompt));
  return started;
}

Status StopAgentRun(App& app) {
  AgentState& agent = app.agent;
  std::shared_ptr<AgentWorkerProcess> worker;
  std::string abortId;
  bool active = false;
  {
    std::lock_guard lock(agent.agentMu);
    active = agent.agentRunActive;
    // The flag also lets the dispatcher cancel a run whose worker is not ready yet. The abort
    // itself is sent only when a worker exists.
    if (active) agent.agentRunStopRequested = true;
    abortId = fmt::format("abort-{}", ++agent.agentRunSeq);
    worker = agent.agentWorker;
  }
  if (!active || !worker) return Ok();
  return sendCommand(*worker, Json{{"id", abortId}, {"type", "abort"}});
}

Status RespondAgentToolApproval(App& app, std::string approvalId, bool approved,
                                std::string reason) {
  std::string id(TrimSpace(approvalId));
  if (id.empty()) return Fail("tool approval ID cannot be empty");
  std::string why(TrimSpace(reason));

  AgentState& agent = app.agent;
  std::shared_ptr<AgentWorkerProcess> worker;
  agentPendingToolApproval pending;
  {
    std::lock_guard lock(agent.agentMu);
    if (!agent.agentRunActive || !agent.agentWorker) {
      return Fail("no active Olvi Agent run is waiting for approval");
    }
    auto it = agent.agentPendingApprovals.find(id);
    if (it == agent.agentPendingApprovals.end() || it->second.runID != agent.agentRunID) {
      return Fail("tool approval request is no longer pending");
    }
    pending = it->second;
    agent.agentPendingApprovals.erase(it);
    if (!approved) {
      // The denial is stored before the answer is sent, so the tool's end event, which may follow
      // at once, already finds it. A blank reason becomes "Denied by user".
      agent.agentDeniedToolCalls[pending.toolCallID] = why.empty() ? "Denied by user" : why;
    }
    worker = agent.agentWorker;
  }
  Json answer = {{"type", "extension_ui_response"}, {"id", id}, {"confirmed", approved}};
  if (Status sent = sendCommand(*worker, answer); !sent) {
    // When the send fails, the pending approval is restored and the denial forgotten so the user
    // can answer again, but only while the same run is still active.
    std::lock_guard lock(agent.agentMu);
    if (agent.agentRunActive && agent.agentRunID == pending.runID) {
      agent.agentPendingApprovals[id] = pending;
      agent.agentDeniedToolCalls.erase(pending.toolCallID);
    }
    return Fail("failed to send tool approval response to Olvi Agent worker", sent.error());
  }
  return Ok();
}

Status ShutdownAgent(App& app) {
  AgentState& agent = app.agent;
  std::shared_ptr<AgentWorkerProcess> worker;
  std::string runId;
  uint64_t seq = 0;
  {
    std::lock_guard lock(agent.agentMu);
    // Taking the worker out under the lock keeps new commands from reaching it, and an active run
    // is closed so it can be reported as cancelled.
    worker = std::exchange(agent.agentWorker, nullptr);
    if (agent.agentRunActive) {
      runId = agent.agentRunID;
      seq = agent.agentRunEventSeq + 1;
      clearActiveRunLocked(agent);
    }
  }
  if (worker) closeAgentWorker(*worker);
  if (!runId.empty()) emitAgentRunDone(app, runId, seq, true);
  // A dispatcher that was starting a worker may have installed one meanwhile.
  WaitForDispatchers(agent);
  if (std::shared_ptr<AgentWorkerProcess> late = TakeWorker(agent)) closeAgentWorker(*late);
  return Ok();
}

std::string GetDefaultAgentModel(App&) { return std::string(kDefaultAgentModel); }

void endRunOfExitedWorker(App& app, AgentWorkerProcess& worker) {
  AgentState& agent = app.agent;
  std::string runId;
  uint64_t seq = 0;
  {
    std::lock_guard lock(agent.agentMu);
    // Only the current worker serves a run; a worker already replaced or shut down leaves the
    // run of its successor alone.
    if (agent.agentWorker.get() != &worker) return;
    agent.agentWorker.reset();
    if (!agent.agentRunActive) return;
    runId = agent.agentRunID;
    seq = agent.agentRunEventSeq + 1;
    clearActiveRunLocked(agent);
  }
  emitAgentRunError(app, runId, seq, agentWorkerExitText(worker));
}

}  // namespace brevault

// The service's commands, one JSON line at a time on standard input: prompts run on a turn thread
// of their own, so that "abort" and approval answers are read while a turn runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "approval_desk.h"
#include "common/json.h"
#include "conversation.h"
#include "worker_settings.h"

namespace brevault::worker {

class CommandLoop {
 public:
  explicit CommandLoop(WorkerSettings settings);
  ~CommandLoop();

  // Reads commands until standard input ends, then aborts a running turn and waits for it.
  void Run();

 private:
  void Handle(const Json& command);
  void Prompt(const std::string& id, const std::string& message);
  void Abort(const std::string& id);
  void SwitchSession(const std::string& id, const std::string& sessionPath);
  void SessionStats();

  WorkerSettings settings_;
  std::string systemPrompt_;
  ApprovalDesk desk_;
  Conversation conversation_;  // touched by the turn thread only while a turn runs
  std::thread turn_;
  std::atomic<bool> turnRunning_ = false;
  std::atomic<bool> aborted_ = false;
  std::mutex usageMu_;
  std::optional<int64_t> totalTokens_;
};

}  // namespace brevault::worker

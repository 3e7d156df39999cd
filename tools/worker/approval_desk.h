// Asking the user, through the service, to approve a tool call that changes something.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/json.h"

namespace brevault::worker {

class ApprovalDesk {
 public:
  // Sends the confirm request titled "olvi-tool-approval:<toolCallId>" and waits for the answer.
  // False when refused, when the dialog was given up, or when `aborted` is raised meanwhile.
  bool Ask(const std::string& toolCallId, const std::string& toolName, const Json& input,
           const std::atomic<bool>& aborted);

  // An "extension_ui_response" line; answers for no waiting request are dropped.
  void Answer(const std::string& id, bool confirmed);

  // Makes every waiter look at its abort flag again.
  void Wake();

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::string, std::optional<bool>> waiting_;
  uint64_t lastId_ = 0;
};

}  // namespace brevault::worker

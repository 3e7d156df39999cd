/*
 * Ask runs on the turn thread: it registers a numbered slot, writes a confirm request and sleeps
 * until Answer fills the slot or Wake shows a raised abort flag.
 */
#include "approval_desk.h"

#include "line_writer.h"

namespace brevault::worker {

bool ApprovalDesk::Ask(const std::string& toolCallId, const std::string& toolName,
                       const Json& input, const std::atomic<bool>& aborted) {
  std::string id;
  {
    std::lock_guard lock(mu_);
    id = "approval-" + std::to_string(++lastId_);
    // The slot exists before the request goes out, so an answer that arrives before the wait
    // starts is kept rather than dropped by Answer.
    waiting_[id] = std::nullopt;
  }
  Json question = {{"toolCallId", toolCallId}, {"toolName", toolName}, {"input", input}};
  WriteLine({{"type", "extension_ui_request"},
             {"id", id},
             {"method", "confirm"},
             {"title", "olvi-tool-approval:" + toolCallId},
             {"message", WriteJsonCompact(question)}});
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return waiting_[id].has_value() || aborted.load(); });
  bool approved = waiting_[id].value_or(false) && !aborted.load();
  waiting_.erase(id);
  return approved;
}

void ApprovalDesk::Answer(const std::string& id, bool confirmed) {
  {
    std::lock_guard lock(mu_);
    auto waiter = waiting_.find(id);
    if (waiter == waiting_.end()) return;
    waiter->second = confirmed;
  }
  changed_.notify_all();
}

void ApprovalDesk::Wake() {
  { std::lock_guard lock(mu_); }
  changed_.notify_all();
}

}  // namespace brevault::worker

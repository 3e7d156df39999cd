// Records every event the service emits while it lives, for the image workspace tests.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/events.h"

namespace brevault::testing {

class EventLog {
 public:
  EventLog() {
    emitEvent = [this](App*, std::string_view name, const Json& payload) {
      std::lock_guard lock(mu_);
      events_.emplace_back(std::string(name), payload);
    };
  }
  ~EventLog() { emitEvent = EmitToSink; }
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  std::vector<std::pair<std::string, Json>> All() {
    std::lock_guard lock(mu_);
    return events_;
  }
  // The payloads of the events called `name`, in order.
  std::vector<Json> Named(std::string_view name) {
    std::lock_guard lock(mu_);
    std::vector<Json> payloads;
    for (const auto& [eventName, payload] : events_) {
      if (eventName == name) payloads.push_back(payload);
    }
    return payloads;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<std::string, Json>> events_;
};

}  // namespace brevault::testing

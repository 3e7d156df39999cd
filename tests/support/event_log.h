// Records every event the service emits while it lives.
#pragma once

#include <functional>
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

// While it lives, calls `action` once, at the first event called `name` (after the events
// recorded so far have seen it): a cancel sent while the screen shows that progress.
class OnFirstEvent {
 public:
  OnFirstEvent(std::string name, std::function<void()> action)
      : saved_(emitEvent), name_(std::move(name)), action_(std::move(action)) {
    emitEvent = [this](App* app, std::string_view name, const Json& payload) {
      saved_(app, name, payload);
      if (name != name_ || done_) return;
      done_ = true;
      action_();
    };
  }
  ~OnFirstEvent() { emitEvent = saved_; }
  OnFirstEvent(const OnFirstEvent&) = delete;
  OnFirstEvent& operator=(const OnFirstEvent&) = delete;

 private:
  EmitFunction saved_;
  std::string name_;
  std::function<void()> action_;
  bool done_ = false;
};

}  // namespace brevault::testing

// Every event the service emits while the object lives, with waits for the ones a test expects.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/events.h"
#include "common/json.h"

namespace brevault::testing {

class RunEvents {
 public:
  using Clock = std::chrono::steady_clock;

  RunEvents() {
    emitEvent = [this](App*, std::string_view name, const Json& payload) {
      std::lock_guard lock(mu_);
      events_.push_back({std::string(name), payload, Clock::now()});
      cv_.notify_all();
    };
  }
  ~RunEvents() { emitEvent = EmitToSink; }

  // The first event called `name` (after `skip` of them); fails the test instead of hanging.
  Json WaitFor(const std::string& name, size_t skip = 0) {
    return WaitForMatch(
               name, [](const Json&) { return true; }, skip)
        .payload;
  }
  // The first event called `name` whose payload has `value` at `key`, and when it was emitted.
  std::pair<Json, Clock::time_point> WaitForWith(const std::string& name, const std::string& key,
                                                 const std::string& value) {
    Seen seen = WaitForMatch(name, [&](const Json& p) { return p.value(key, "") == value; });
    return {seen.payload, seen.at};
  }
  // The event that ended run `runId`.
  std::pair<std::string, Json> WaitForEnd(const std::string& runId) {
    std::unique_lock lock(mu_);
    std::pair<std::string, Json> end;
    bool seen = cv_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const Seen& event : events_) {
        if ((event.name == "agent:done" || event.name == "agent:error") &&
            event.payload.value("runId", "") == runId) {
          end = {event.name, event.payload};
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(seen) << "run " << runId << " did not end";
    return end;
  }
  // "name seq" of the events of one run, in seq order.
  std::vector<std::string> OfRun(const std::string& runId) {
    std::lock_guard lock(mu_);
    std::vector<std::pair<uint64_t, std::string>> numbered;
    for (const Seen& event : events_) {
      if (event.payload.value("runId", "") == runId)
        numbered.emplace_back(event.payload["seq"].get<uint64_t>(), event.name);
    }
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> names;
    for (const auto& [seq, name] : numbered) names.push_back(name + " " + std::to_string(seq));
    return names;
  }
  // The payloads of every event called `name` so far.
  std::vector<Json> All(const std::string& name) {
    std::lock_guard lock(mu_);
    std::vector<Json> found;
    for (const Seen& event : events_) {
      if (event.name == name) found.push_back(event.payload);
    }
    return found;
  }

 private:
  struct Seen {
    std::string name;
    Json payload;
    Clock::time_point at;
  };

  template <typename Match>
  Seen WaitForMatch(const std::string& name, Match match, size_t skip = 0) {
    std::unique_lock lock(mu_);
    Seen found;
    bool seen = cv_.wait_for(lock, std::chrono::seconds(20), [&] {
      size_t count = 0;
      for (const Seen& event : events_) {
        if (event.name == name && match(event.payload) && count++ == skip) {
          found = event;
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(seen) << "no " << name << " event";
    return found;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Seen> events_;
};

}  // namespace brevault::testing

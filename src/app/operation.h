// A long job of one kind (an ISO import, an extraction, a flash...): at most one run at a time,
// a percent that only goes forward, its progress and end events, and its mark cleared on every
// way out. The module that runs the job owns its Operation.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/json.h"

namespace brevault {

struct App;
class DataRootMutex;

class Operation {
 public:
  struct Events {
    // Emitted with the subject, "percent" and the caller's details; none when empty.
    std::string progress;
    // Emitted with the subject and the run's outcome once the mark is cleared; none when empty.
    std::string finished;
    // Whether the progress event names the subject too, or only the percent and details.
    bool progressNamesSubject = true;
  };

  // `runLock`, when given, is held for the whole run, so the job also runs once across the
  // processes that share the data root.
  explicit Operation(Events events, DataRootMutex* runLock = nullptr)
      : events_(std::move(events)), runLock_(runLock) {}
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  class Run;
  // A new run that names `subject` (an object, e.g. {"filename": ...}) in its events; none while
  // a run is under way here or, with a run lock, in another process.
  std::optional<Run> TryStart(App* app, Json subject = Json::object());

  struct Snapshot {
    bool running = false;
    int64_t percent = 0;
    Json subject = Json::object();
  };
  Snapshot Current() const;
  // A run of this process.
  bool Running() const;
  // A run of this process or, with a run lock, of another one on the data root.
  bool RunningAnywhere() const;

 private:
  void Finish(App* app, const Json& outcome);

  const Events events_;
  DataRootMutex* const runLock_;
  mutable std::mutex mu_;
  bool running_ = false;
  // -1 until the run reports, so its first report (0 included) is emitted.
  int64_t percent_ = -1;
  Json subject_ = Json::object();
};

// The running job; ending it (by any way out of its scope) clears the mark and emits the end.
class Operation::Run {
 public:
  Run(Run&& other) noexcept
      : operation_(std::exchange(other.operation_, nullptr)),
        app_(other.app_),
        outcome_(std::move(other.outcome_)) {}
  Run& operator=(Run&& other) noexcept;
  ~Run() { End(); }

  // Raises the percent and emits the progress event; false (and nothing emitted) when `percent`
  // is not above the last one, so a job's progress never goes back.
  bool Advance(int64_t percent, const Json& details = Json::object());
  // Fields the end event carries besides the subject.
  void SetOutcome(Json fields) { outcome_ = std::move(fields); }

 private:
  friend class Operation;
  Run(Operation& operation, App* app) : operation_(&operation), app_(app) {}
  void End();

  Operation* operation_;
  App* app_;
  Json outcome_ = Json::object();
};

}  // namespace brevault

#include "app/operation.h"

#include <algorithm>

#include "app/data_root_mutex.h"
#include "app/events.h"

namespace brevault {

namespace {

// The subject's fields with `extra` laid over them.
Json Merged(const Json& subject, const Json& extra) {
  Json payload = subject;
  for (const auto& [key, value] : extra.items()) payload[key] = value;
  return payload;
}

}  // namespace

std::optional<Operation::Run> Operation::TryStart(App* app, Json subject) {
  std::lock_guard lock(mu_);
  if (running_) return std::nullopt;
  if (runLock_ != nullptr && !runLock_->try_lock()) return std::nullopt;
  running_ = true;
  percent_ = -1;
  subject_ = std::move(subject);
  return Run(*this, app);
}

Operation::Snapshot Operation::Current() const {
  std::lock_guard lock(mu_);
  return {running_, std::max<int64_t>(percent_, 0), subject_};
}

bool Operation::Running() const {
  std::lock_guard lock(mu_);
  return running_;
}

bool Operation::RunningAnywhere() const {
  // Tried only when no run of ours holds the lock: a held mutex is never tried by its holder.
  return Running() || (runLock_ != nullptr && runLock_->IsBusy());
}

void Operation::Finish(App* app, const Json& outcome) {
  Json subject;
  {
    std::lock_guard lock(mu_);
    running_ = false;
    if (runLock_ != nullptr) runLock_->unlock();
    subject = subject_;
  }
  // After the mark is gone: whoever hears the end may start the next run at once.
  if (!events_.finished.empty()) EmitEvent(app, events_.finished, Merged(subject, outcome));
}

bool Operation::Run::Advance(int64_t percent, const Json& details) {
  Json payload;
  {
    std::lock_guard lock(operation_->mu_);
    if (percent <= operation_->percent_) return false;
    operation_->percent_ = percent;
    payload = operation_->events_.progressNamesSubject ? operation_->subject_ : Json::object();
    payload["percent"] = percent;
  }
  if (!operation_->events_.progress.empty()) {
    EmitEvent(app_, operation_->events_.progress, Merged(payload, details));
  }
  return true;
}

Operation::Run& Operation::Run::operator=(Run&& other) noexcept {
  if (this == &other) return *this;
  End();
  operation_ = std::exchange(other.operation_, nullptr);
  app_ = other.app_;
  outcome_ = std::move(other.outcome_);
  return *this;
}

void Operation::Run::End() {
  if (operation_ != nullptr) std::exchange(operation_, nullptr)->Finish(app_, outcome_);
}

}  // namespace brevault

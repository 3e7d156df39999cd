/*
 * A mutex guards the stop source and the flag, so a Cancel from another thread is ordered against
 * Begin's fresh source and the final check in StopBeforeCommit.
 */
#include "image/cancellable_run.h"

namespace brevault {

void CancellableRun::Begin() {
  std::lock_guard lock(mu_);
  // A fresh source, so a stop requested of an earlier run does not carry over.
  source_ = std::stop_source();
  cancellable_ = true;
}

void CancellableRun::End() {
  std::lock_guard lock(mu_);
  cancellable_ = false;
}

bool CancellableRun::Cancel() {
  std::lock_guard lock(mu_);
  if (!cancellable_) return false;
  source_.request_stop();
  return true;
}

std::stop_token CancellableRun::Token() {
  std::lock_guard lock(mu_);
  return source_.get_token();
}

bool CancellableRun::StopBeforeCommit() {
  std::lock_guard lock(mu_);
  cancellable_ = false;
  return source_.stop_requested();
}

}  // namespace brevault

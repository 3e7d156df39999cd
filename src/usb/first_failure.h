// The first failure of work shared by several threads, kept exactly once; recording it cancels
// the rest of the work.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "common/error.h"

namespace brevault::usb {

class FirstFailure {
 public:
  void Record(const Error& error) {
    std::call_once(once_, [&] {
      error_ = error;
      cancelled_.store(true);
    });
  }
  bool cancelled() const { return cancelled_.load(); }
  // Read after every thread has ended.
  Status result() const { return error_ ? Status(Fail(*error_)) : Ok(); }

 private:
  std::once_flag once_;
  std::atomic<bool> cancelled_{false};
  std::optional<Error> error_;
};

}  // namespace brevault::usb

// Holds a mutex from another thread (a running operation) until released, so the test thread can
// try it the way the service does.
#pragma once

#include <future>
#include <mutex>
#include <thread>

namespace brevault::testing {

class LockHolder {
 public:
  template <typename Mutex>
  explicit LockHolder(Mutex& mutex) {
    std::promise<void> locked;
    auto lockedFuture = locked.get_future();
    thread_ = std::thread(
        [&mutex, locked = std::move(locked), release = release_.get_future()]() mutable {
          std::lock_guard guard(mutex);
          locked.set_value();
          release.wait();
        });
    lockedFuture.wait();
  }
  ~LockHolder() { Release(); }
  void Release() {
    if (!thread_.joinable()) return;
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> release_;
  std::thread thread_;
};

}  // namespace brevault::testing

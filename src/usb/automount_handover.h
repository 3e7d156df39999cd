// The flash's automount guard outlives the flash for a short while, so that a read-back started
// right after it (the command line's --verify, the Flash screen's verification) takes the guard
// over and the desktop never mounts the stick in between. Unclaimed, it is released when the
// hold time ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/automount_guard.h"

namespace brevault::usb {

class AutomountHandover {
 public:
  explicit AutomountHandover(std::chrono::milliseconds hold = std::chrono::seconds(30))
      : hold_(hold) {}
  // Releases a guard nobody claimed at once.
  ~AutomountHandover();
  AutomountHandover(const AutomountHandover&) = delete;
  AutomountHandover& operator=(const AutomountHandover&) = delete;

  // Keeps `guard` for the disk `device` until it is claimed or the hold time ends; a guard
  // offered earlier is released now.
  void Offer(std::string device, std::unique_ptr<platform::AutomountGuard> guard);
  // The guard offered for `device`, or null (none, or one for another disk, which stays).
  std::unique_ptr<platform::AutomountGuard> Claim(const std::string& device);

 private:
  void ReleaseWhenDue(std::stop_token stop, int offer);

  std::chrono::milliseconds hold_;
  std::mutex mu_;
  std::condition_variable_any due_;
  std::string device_;
  std::unique_ptr<platform::AutomountGuard> guard_;
  int offer_ = 0;  // which offer the timer waits for
  std::jthread timer_;
};

}  // namespace brevault::usb

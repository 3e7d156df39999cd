/*
 * Holds one flash's automount guard under mu_ and hands it to a Claim for the same device. A
 * jthread per offer releases the guard when the hold time ends. offer_ numbers the offers, so a
 * timer releases nothing once its guard was claimed or replaced.
 */
#include "usb/automount_handover.h"

#include <utility>

namespace brevault::usb {

AutomountHandover::~AutomountHandover() {
  timer_ = {};  // stops and joins the timer before the guard goes
}

void AutomountHandover::Offer(std::string device, std::unique_ptr<platform::AutomountGuard> guard) {
  // Stopping the old timer makes it release the earlier guard itself, because offer_ still names
  // its offer.
  timer_ = {};
  std::unique_ptr<platform::AutomountGuard> earlier;
  int offer = 0;
  {
    std::lock_guard lock(mu_);
    earlier = std::exchange(guard_, std::move(guard));
    device_ = std::move(device);
    offer = ++offer_;
  }
  earlier.reset();
  timer_ = std::jthread([this, offer](std::stop_token stop) { ReleaseWhenDue(stop, offer); });
}

std::unique_ptr<platform::AutomountGuard> AutomountHandover::Claim(const std::string& device) {
  std::lock_guard lock(mu_);
  if (!guard_ || device_ != device) return nullptr;
  // Bumping the count tells the timer, which is still waiting, that the guard is gone.
  ++offer_;
  return std::move(guard_);
}

void AutomountHandover::ReleaseWhenDue(std::stop_token stop, int offer) {
  std::unique_ptr<platform::AutomountGuard> due;
  {
    std::unique_lock lock(mu_);
    auto deadline = std::chrono::steady_clock::now() + hold_;
    // The predicate never holds, so the wait ends only at the deadline or on stop.
    due_.wait_until(lock, stop, deadline, [] { return false; });
    if (offer_ != offer) return;
    due = std::move(guard_);
  }
  // Released outside the lock: restoring the desktop's handling runs udev.
}

}  // namespace brevault::usb

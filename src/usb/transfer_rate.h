// The speed of a running copy and the time it still needs, smoothed so that one slow or fast
// burst of a USB stick does not make the estimate jump.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace brevault::usb {

using SteadyTime = std::chrono::steady_clock::time_point;

class TransferRate {
 public:
  explicit TransferRate(SteadyTime start) : start_(start), lastSample_(start) {}

  // Takes the bytes copied in total by `now`.
  void Update(SteadyTime now, int64_t copiedBytes);

  // Unknown until a second has passed with bytes moving.
  std::optional<double> bytesPerSecond() const { return rate_; }
  // Whole seconds, rounded up, to copy `remainingBytes` at the current rate.
  std::optional<int64_t> EtaSeconds(int64_t remainingBytes) const;

 private:
  SteadyTime start_;
  SteadyTime lastSample_;
  int64_t lastBytes_ = 0;
  std::optional<double> rate_;
};

}  // namespace brevault::usb

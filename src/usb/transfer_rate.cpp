#include "usb/transfer_rate.h"

#include <cmath>

namespace brevault::usb {

namespace {

using Seconds = std::chrono::duration<double>;

// The first estimate waits this long, so it averages over more than one buffer of writes.
constexpr Seconds kFirstEstimate{1.0};
// Later samples are this far apart; shorter spans see single writes, not the medium's pace.
constexpr Seconds kSampleSpan{0.5};
// How quickly the estimate follows a changed pace.
constexpr double kSmoothingSeconds = 3.0;

}  // namespace

void TransferRate::Update(SteadyTime now, int64_t copiedBytes) {
  if (!rate_) {
    Seconds elapsed = now - start_;
    if (elapsed < kFirstEstimate || copiedBytes <= 0) return;
    rate_ = static_cast<double>(copiedBytes) / elapsed.count();
    lastSample_ = now;
    lastBytes_ = copiedBytes;
    return;
  }
  Seconds span = now - lastSample_;
  if (span < kSampleSpan) return;
  double current = static_cast<double>(copiedBytes - lastBytes_) / span.count();
  double weight = 1.0 - std::exp(-span.count() / kSmoothingSeconds);
  *rate_ += weight * (current - *rate_);
  lastSample_ = now;
  lastBytes_ = copiedBytes;
}

std::optional<int64_t> TransferRate::EtaSeconds(int64_t remainingBytes) const {
  if (!rate_ || *rate_ <= 0) return std::nullopt;
  if (remainingBytes <= 0) return 0;
  return static_cast<int64_t>(std::ceil(static_cast<double>(remainingBytes) / *rate_));
}

}  // namespace brevault::usb

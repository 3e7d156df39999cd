/*
 * A jthread started in the constructor reports ticks 1 to 99 to the sink, one per interval, until
 * its stop token is set; Stop and the destructor request the stop and join.
 */
#include "usb/progress_ticker.h"

namespace brevault::usb {

ProgressTicker::ProgressTicker(FlashProgressSink sink, std::string stage, std::string message,
                               std::chrono::milliseconds interval)
    : sink_(std::move(sink)),
      stage_(std::move(stage)),
      message_(std::move(message)),
      interval_(interval),
      thread_([this](std::stop_token stop) { Run(stop); }) {}

ProgressTicker::~ProgressTicker() { Stop(); }

void ProgressTicker::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

void ProgressTicker::Run(std::stop_token stop) {
  std::unique_lock lock(mu_);
  for (int tick = 1; tick <= 99; ++tick) {
    // Wakes early only for a stop request.
    wake_.wait_for(lock, stop, interval_, [] { return false; });
    // Checked after each wait, so a stop that arrives mid-interval emits no further tick.
    if (stop.stop_requested()) return;
    sink_({stage_, tick, message_});
  }
}

}  // namespace brevault::usb

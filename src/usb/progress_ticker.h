// A steady "still working" progress while a step that reports nothing runs: 1, 2, ... up to 99,
// one per interval, until stopped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "usb/flash_progress.h"

namespace brevault::usb {

class ProgressTicker {
 public:
  ProgressTicker(FlashProgressSink sink, std::string stage, std::string message,
                 std::chrono::milliseconds interval);
  // Stops the ticker if it still runs.
  ~ProgressTicker();
  ProgressTicker(const ProgressTicker&) = delete;
  ProgressTicker& operator=(const ProgressTicker&) = delete;

  // Returns once the ticker has emitted its last tick; no tick follows.
  void Stop();

 private:
  void Run(std::stop_token stop);

  FlashProgressSink sink_;
  std::string stage_;
  std::string message_;
  std::chrono::milliseconds interval_;
  std::mutex mu_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

}  // namespace brevault::usb

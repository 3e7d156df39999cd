// The flash's progress event ("flash-progress"): the stage, the percent within that stage and a
// message; while a copy runs it also carries its counts, and its speed and the time left once
// they are known.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/json.h"

namespace brevault::usb {

struct FlashProgress {
  std::string stage;
  int progress = 0;  // 0..100 within the stage
  std::string message;
  std::optional<double> bytesPerSecond{};
  std::optional<int64_t> etaSeconds{};
  // The counts the message shows as text, for callers that lay them out themselves: the bytes
  // of every copy, the files of a tree copy.
  std::optional<int64_t> bytesDone{};
  std::optional<int64_t> bytesTotal{};
  std::optional<int64_t> filesDone{};
  std::optional<int64_t> filesTotal{};
};

// Where a flash step reports; the pipeline turns each report into one "flash-progress" event.
using FlashProgressSink = std::function<void(const FlashProgress&)>;

// {"stage", "progress", "message"} and, when known, "bytesPerSecond", "etaSeconds", "bytesDone",
// "bytesTotal", "filesDone" and "filesTotal".
Json FlashProgressPayload(const FlashProgress& progress);

}  // namespace brevault::usb

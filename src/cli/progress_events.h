// What the service's events say about progress, in one shape for the terminal renderers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace brevault::cli {

struct ProgressStep {
  std::string label{};   // the step: a flash stage, "Importing windows.iso", ...
  std::string detail{};  // the step's message, when the event has one
  int percent = 0;
  std::optional<double> bytesPerSecond{};
  std::optional<int64_t> etaSeconds{};
  std::optional<int64_t> bytesDone{};
  std::optional<int64_t> bytesTotal{};
};

// The progress an event reports; nullopt for every other event.
std::optional<ProgressStep> ProgressFromEvent(std::string_view name, const Json& payload);
// The line of a log event ("delete-iso:log", "msu-inject:log", "msu-inject:started").
std::optional<std::string> LogLineFromEvent(std::string_view name, const Json& payload);

// "35.2 MB/s"; "12:05" or "1:02:03" for a time left.
std::string FormatRate(double bytesPerSecond);
std::string FormatDuration(int64_t seconds);

// The step a plain line is printed for: the label and the detail without the running figures
// of a copy ("Copying (1 GB of 3 GB, 4 of 9 files)" is one step however the figures change).
std::string StepKey(const ProgressStep& step);

}  // namespace brevault::cli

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
  std::string detail{};  // the step's message without a copy's running counts, when it has one
  int percent = 0;
  // The percent counts one stage of several (a flash, a verification), so it starts again at 0
  // with every stage and says nothing about the whole.
  bool percentOfStage = false;
  std::optional<double> bytesPerSecond{};
  std::optional<int64_t> etaSeconds{};
  std::optional<int64_t> bytesDone{};
  std::optional<int64_t> bytesTotal{};
  std::optional<int64_t> filesDone{};
  std::optional<int64_t> filesTotal{};
};

// The progress an event reports; nullopt for every other event.
std::optional<ProgressStep> ProgressFromEvent(std::string_view name, const Json& payload);
// The line of a log event ("delete-iso:log", "msu-inject:log", "msu-inject:started"), and of a
// completed flash that reads the stick back next ("flash:finished").
std::optional<std::string> LogLineFromEvent(std::string_view name, const Json& payload);

// A speed as the screens show it: "35.2 MB/s", "512 KB/s", "130 MB/s" (binary units, one
// decimal below 100). "12:05" or "1:02:03" for a time left.
std::string FormatRate(double bytesPerSecond);
std::string FormatDuration(int64_t seconds);

// The step a plain line is printed for: the label and the detail, so a copy is one step however
// its counts change.
std::string StepKey(const ProgressStep& step);

}  // namespace brevault::cli

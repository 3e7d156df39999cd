#include "cli/progress_events.h"

#include <fmt/format.h>

#include <iterator>
#include <type_traits>

namespace brevault::cli {

namespace {

template <typename T>
std::optional<T> Field(const Json& payload, const char* key) {
  if (!payload.is_object() || !payload.contains(key)) return std::nullopt;
  const Json& value = payload.at(key);
  if constexpr (std::is_same_v<T, std::string>) {
    if (value.is_string()) return value.get<std::string>();
  } else {
    if (value.is_number()) return value.get<T>();
  }
  return std::nullopt;
}

int Percent(const Json& payload, const char* key) {
  return static_cast<int>(Field<int64_t>(payload, key).value_or(0));
}

}  // namespace

std::optional<ProgressStep> ProgressFromEvent(std::string_view name, const Json& payload) {
  if (name == "import-iso:progress") {
    return ProgressStep{
        .label = "Importing " + Field<std::string>(payload, "filename").value_or("ISO"),
        .percent = Percent(payload, "percent"),
        .bytesDone = Field<int64_t>(payload, "bytesCopied"),
        .bytesTotal = Field<int64_t>(payload, "totalBytes")};
  }
  if (name == "extract-iso:progress") {
    return ProgressStep{.label = "Extracting ISO", .percent = Percent(payload, "percent")};
  }
  if (name == "wim-image:progress") {
    return ProgressStep{
        .label = fmt::format("Applying edition {}", Field<int64_t>(payload, "index").value_or(0)),
        .percent = Percent(payload, "percent")};
  }
  if (name == "msu-inject:progress") {
    return ProgressStep{.label = "Injecting update", .percent = Percent(payload, "percent")};
  }
  if (name == "flash-progress") {
    return ProgressStep{.label = Field<std::string>(payload, "stage").value_or("Flashing"),
                        .detail = Field<std::string>(payload, "message").value_or(""),
                        .percent = Percent(payload, "progress"),
                        .bytesPerSecond = Field<double>(payload, "bytesPerSecond"),
                        .etaSeconds = Field<int64_t>(payload, "etaSeconds")};
  }
  if (name == "verify-progress") {
    return ProgressStep{.label = "Verifying: " + Field<std::string>(payload, "stage").value_or(""),
                        .percent = Percent(payload, "percent"),
                        .bytesPerSecond = Field<double>(payload, "bytesPerSecond")};
  }
  return std::nullopt;
}

std::optional<std::string> LogLineFromEvent(std::string_view name, const Json& payload) {
  if (name == "delete-iso:log" || name == "msu-inject:log")
    return Field<std::string>(payload, "line");
  if (name == "msu-inject:started") {
    return "Injecting " + Field<std::string>(payload, "filename").value_or("update");
  }
  return std::nullopt;
}

std::string FormatRate(double bytesPerSecond) {
  static constexpr const char* kUnits[] = {"B/s", "KB/s", "MB/s", "GB/s"};
  size_t unit = 0;
  while (bytesPerSecond >= 1024 && unit + 1 < std::size(kUnits)) {
    bytesPerSecond /= 1024;
    ++unit;
  }
  return fmt::format("{:.1f} {}", bytesPerSecond, kUnits[unit]);
}

std::string FormatDuration(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds >= 3600) {
    return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
  }
  return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

std::string StepKey(const ProgressStep& step) {
  std::string detail = step.detail;
  if (size_t open = detail.find(" (");
      open != std::string::npos && detail.find(" of ", open) != std::string::npos) {
    detail.resize(open);
  }
  return detail.empty() ? step.label : step.label + ": " + detail;
}

}  // namespace brevault::cli

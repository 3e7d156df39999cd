/*
 * Turns named service events into ProgressStep values and log lines, and formats speeds and times
 * left for the renderers. Field reads a member only when the payload is an object holding that key
 * with the matching JSON kind. A missing or mistyped field becomes nullopt, and each caller picks
 * its own fallback. ProgressFromEvent and LogLineFromEvent decide by event name alone, and both
 * return nullopt for any name they don't list, so a caller can offer every event to both. StepKey
 * joins label and detail into the text the renderers use to tell one step from the next.
 */
#include "cli/progress_events.h"

#include <fmt/format.h>

#include <cmath>
#include <iterator>
#include <type_traits>

namespace brevault::cli {

namespace {

// For any T other than std::string, every JSON number passes the check, integer or not; a string
// where a number is expected, or the reverse, gives nullopt.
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

// A missing or non-numeric percent reads as 0, so a malformed event shows 0% instead of failing.
int Percent(const Json& payload, const char* key) {
  return static_cast<int>(Field<int64_t>(payload, key).value_or(0));
}

// "Copying bootable files (1 GB of 3 GB)..." without its counts: "Copying bootable files".
std::string WithoutCounts(const std::string& message) {
  // Cuts at the last " (", so "Copying (x86) files (1 GB of 3 GB)" keeps "Copying (x86) files"; a
  // message without " (" comes back whole.
  size_t open = message.rfind(" (");
  return open == std::string::npos ? message : message.substr(0, open);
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
  // A flash reports its percent under "progress", not "percent", and that percent restarts with
  // every stage.
  if (name == "flash-progress") {
    std::string stage = Field<std::string>(payload, "stage").value_or("Flashing");
    std::optional<int64_t> bytesDone = Field<int64_t>(payload, "bytesDone");
    // An absent message gives an empty detail, and StepKey then uses the label alone.
    std::string detail = Field<std::string>(payload, "message").value_or("");
    // A copy's message ends with the counts the event also gives as numbers.
    if (bytesDone) detail = WithoutCounts(detail);
    // A tree copy's label repeats the stage ("Copying software (1 GB of 3 GB, ...)").
    if (detail == stage) detail.clear();
    return ProgressStep{.label = std::move(stage),
                        .detail = std::move(detail),
                        .percent = Percent(payload, "progress"),
                        .percentOfStage = true,
                        .bytesPerSecond = Field<double>(payload, "bytesPerSecond"),
                        .etaSeconds = Field<int64_t>(payload, "etaSeconds"),
                        .bytesDone = bytesDone,
                        .bytesTotal = Field<int64_t>(payload, "bytesTotal"),
                        .filesDone = Field<int64_t>(payload, "filesDone"),
                        .filesTotal = Field<int64_t>(payload, "filesTotal")};
  }
  // Without a stage the label is "Verifying: " with nothing after it.
  if (name == "verify-progress") {
    return ProgressStep{.label = "Verifying: " + Field<std::string>(payload, "stage").value_or(""),
                        .percent = Percent(payload, "percent"),
                        .percentOfStage = true,
                        .bytesPerSecond = Field<double>(payload, "bytesPerSecond"),
                        .etaSeconds = Field<int64_t>(payload, "etaSeconds")};
  }
  return std::nullopt;
}

std::optional<std::string> LogLineFromEvent(std::string_view name, const Json& payload) {
  if (name == "delete-iso:log" || name == "msu-inject:log")
    return Field<std::string>(payload, "line");
  if (name == "msu-inject:started") {
    return "Injecting " + Field<std::string>(payload, "filename").value_or("update");
  }
  // A flash whose call goes on to read the stick back.
  if (name == "flash:finished" && Field<std::string>(payload, "state") == "completed" &&
      payload.value("verifyAfter", false)) {
    // A missing drive object or name gives an empty name here, not a failure.
    return "Flashed " + payload.value("drive", Json::object()).value("name", std::string()) +
           "; verifying";
  }
  return std::nullopt;
}

// Divides by 1024 until the value is below 1024 or the units run out at TB/s. For example,
// 36909875 B/s goes to 36044.8 KB/s and then to 35.2 MB/s, which prints "35.2 MB/s". Zero,
// negative and NaN rates all print "0 B/s".
std::string FormatRate(double bytesPerSecond) {
  static constexpr const char* kUnits[] = {"B/s", "KB/s", "MB/s", "GB/s", "TB/s"};
  double value = bytesPerSecond > 0 ? bytesPerSecond : 0;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  // Rounded once, so 99.97 MB/s reads "100 MB/s" and not "100.0 MB/s".
  double tenths = std::round(value * 10) / 10;
  // Plain bytes never show a decimal. Values that round to 100 or more print whole numbers, so
  // 130.4 MB/s reads "130 MB/s".
  if (unit == 0 || tenths >= 100) return fmt::format("{:.0f} {}", value, kUnits[unit]);
  return fmt::format("{:.1f} {}", tenths, kUnits[unit]);
}

// 725 gives "12:05" and 3723 gives "1:02:03"; a negative time prints "0:00".
std::string FormatDuration(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds >= 3600) {
    return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
  }
  return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

std::string StepKey(const ProgressStep& step) {
  return step.detail.empty() ? step.label : step.label + ": " + step.detail;
}

}  // namespace brevault::cli

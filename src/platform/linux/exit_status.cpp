#include <string.h>

#include <cctype>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/process.h"

namespace brevault::platform {

std::string ExitStatus::Describe() const {
  if (signal != 0) {
    const char* description = sigdescr_np(signal);
    if (description == nullptr) return fmt::format("signal: {}", signal);
    return fmt::format("signal: {}", ToLowerAscii(description));
  }
  if (code < 0) return "exit status unknown";
  return fmt::format("exit status {}", code);
}

Status RunResult::ExitError() const {
  if (status.Success()) return Ok();
  return Fail(status.Describe());
}

Status RunResult::ErrorWithStderr() const {
  if (outputError) return Fail("failed to read output", *outputError);
  std::string text;
  if (timedOut) {
    text = "timed out";
  } else if (cancelled) {
    text = "cancelled";
  } else if (!status.Success()) {
    text = status.Describe();
  } else {
    return Ok();
  }
  std::string_view stderrText = TrimSpace(err);
  if (!stderrText.empty()) text += fmt::format("\nstderr: {}", stderrText);
  return Fail(std::move(text));
}

}  // namespace brevault::platform

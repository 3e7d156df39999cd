/*
 * Turns a process exit status into text: a nonzero signal takes precedence over the code, and a
 * negative code is reported as an unknown status.
 */
#include <string.h>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/process.h"

namespace brevault::platform {

std::string ExitStatus::Describe() const {
  if (signal != 0) {
    // sigdescr_np returns null for a signal number it has no description for, and then only the
    // number is shown.
    const char* description = sigdescr_np(signal);
    if (description == nullptr) return fmt::format("signal: {}", signal);
    return fmt::format("signal: {}", ToLowerAscii(description));
  }
  if (code < 0) return "exit status unknown";
  return fmt::format("exit status {}", code);
}

}  // namespace brevault::platform

#include "platform/desktop.h"

#include <chrono>

#include "platform/process.h"

namespace brevault::platform {

namespace {

// xdg-open ends at once when it hands the target over or finds nothing to hand it to; one that
// runs longer has started a program in the foreground, which is an opened target too.
constexpr std::chrono::seconds kOpenerVerdictWait{5};

// xdg-open's documented exit codes.
std::string OpenerFailure(const ExitStatus& status) {
  switch (status.code) {
    case 2:
      return "xdg-open found no such file or folder";
    case 3:
      return "no program to open it: xdg-open found no desktop handler";
    case 4:
      return "the desktop's program to open it failed (xdg-open " + status.Describe() + ")";
    default:
      return "xdg-open failed: " + status.Describe();
  }
}

}  // namespace

Status OpenWithDesktop(const std::string& target) {
  // Arguments go straight to exec, never through a shell.
  Result<std::optional<ExitStatus>> opened =
      StartDetachedAndWatch({"xdg-open", {target}}, kOpenerVerdictWait);
  if (!opened) return Fail("failed to start xdg-open", opened.error());
  if (*opened && !(*opened)->Success()) return Fail(OpenerFailure(**opened));
  return Ok();
}

}  // namespace brevault::platform

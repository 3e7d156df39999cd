/*
 * Finds udevadm only where udev is running and asks it to settle. A missing udev, or a settle that
 * fails, is never an error for the caller.
 */
#include "platform/linux/udev.h"

#include <filesystem>

#include "common/log.h"
#include "platform/process.h"

namespace brevault::platform {

std::optional<std::string> RunningUdevadm() {
  std::error_code error;
  // The error_code overload keeps a missing or unreadable /run/udev from throwing; either case
  // just means no udev.
  if (!std::filesystem::is_directory("/run/udev", error)) return std::nullopt;
  Result<std::string> udevadm = LookPath("udevadm");
  if (!udevadm) return std::nullopt;
  return *udevadm;
}

void SettleUdev() {
  std::optional<std::string> udevadm = RunningUdevadm();
  if (!udevadm) return;
  // The 30-second timeout bounds the wait; CheckRun folds a start failure or a nonzero exit into
  // one error.
  Status settled = CheckRun(RunProcess({.command = {*udevadm, {"settle", "--timeout=30"}}}),
                            "failed to wait for udev");
  if (!settled) LogLine(settled.error().message());
}

}  // namespace brevault::platform

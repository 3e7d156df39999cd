/*
 * Runs umount on a mount point and turns its failures into errors, telling a busy file system
 * apart by what umount prints on stderr.
 */
#include "platform/linux/unmount.h"

#include <fmt/format.h>

#include "platform/process.h"

namespace brevault::platform {

Status UnmountMountPoint(const std::filesystem::path& mountPoint, std::string_view subject) {
  Result<RunResult> run =
      RunProcess({.command = {"umount", {mountPoint.string()}}, .onStdoutLine = {}});
  // Only a run that started, failed and says "target is busy" gets the subject-based message;
  // everything else goes to CheckRun.
  if (run && !run->status.Success() && run->err.find("target is busy") != std::string::npos) {
    return Fail(fmt::format("cannot unmount {}: target is busy", subject));
  }
  return CheckRun(run, fmt::format("failed to unmount {}", mountPoint.string()));
}

}  // namespace brevault::platform

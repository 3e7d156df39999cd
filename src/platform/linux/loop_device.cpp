#include "platform/linux/loop_device.h"

#include <fmt/format.h>

#include "common/text.h"
#include "platform/linux/block_device.h"
#include "platform/process.h"

namespace brevault::platform {

Result<std::string> AttachLoopDevice(const std::string& image) {
  Result<RunResult> run = RunProcess({.command = {"losetup", {"--find", "--show", image}}});
  if (Status failed = CheckRun(run, fmt::format("failed to attach {} to a loop device", image));
      !failed) {
    return Fail(failed.error());
  }
  std::string device(TrimSpace(run->out));
  if (!KernelNameOfDevicePath(device)) {
    return Fail(fmt::format("failed to attach {} to a loop device: losetup printed {}", image,
                            Quote(device)));
  }
  return device;
}

Status DetachLoopDevice(const std::string& device) {
  std::optional<std::string> name = KernelNameOfDevicePath(device);
  if (name && DiskAndPartitions("/sys", *name).size() > 1) {
    Status removed = CheckRun(RunProcess({.command = {"partx", {"-d", device}}}),
                              fmt::format("failed to remove the partitions of {}", device));
    if (!removed) return removed;
  }
  return CheckRun(RunProcess({.command = {"losetup", {"-d", device}}}),
                  fmt::format("failed to detach {}", device));
}

}  // namespace brevault::platform

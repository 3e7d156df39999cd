#include "platform/linux/loop_device.h"

#include <vector>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/linux/block_device.h"
#include "platform/process.h"

namespace brevault::platform {

Result<std::string> AttachLoopDevice(const std::string& image, bool readOnly) {
  std::vector<std::string> args{"--find", "--show"};
  if (readOnly) args.push_back("--read-only");
  args.push_back(image);
  Result<RunResult> run = RunProcess({.command = {"losetup", std::move(args)}});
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
  std::vector<Error> errors;
  std::optional<std::string> name = KernelNameOfDevicePath(device);
  if (name && DiskAndPartitions("/sys", *name).size() > 1) {
    Status removed = CheckRun(RunProcess({.command = {"partx", {"-d", device}}}),
                              fmt::format("failed to remove the partitions of {}", device));
    if (!removed) errors.push_back(removed.error());
  }
  // Detached even when a partition stayed busy: the kernel then lets go once it is free.
  Status detached = CheckRun(RunProcess({.command = {"losetup", {"-d", device}}}),
                             fmt::format("failed to detach {}", device));
  if (!detached) errors.push_back(detached.error());
  if (errors.empty()) return Ok();
  return Fail(errors.size() == 1 ? errors.front() : Error::Join(errors));
}

}  // namespace brevault::platform

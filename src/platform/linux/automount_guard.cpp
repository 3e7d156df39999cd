#include "platform/automount_guard.h"

#include <fmt/format.h>

#include "common/log.h"
#include "platform/file_system.h"
#include "platform/linux/automount_rule.h"
#include "platform/linux/block_device.h"
#include "platform/linux/udev.h"
#include "platform/process.h"

namespace brevault::platform {

namespace fs = std::filesystem;

namespace {

// Makes udev read its rules again and replay a change event for the disk and its partitions, so
// udisks sees the new marks at once.
Status ReloadAndTrigger(const std::string& udevadm, const std::string& name) {
  Status reloaded = CheckRun(RunProcess({.command = {udevadm, {"control", "--reload"}}}),
                             "failed to reload the udev rules");
  if (!reloaded) return reloaded;
  std::vector<std::string> args = {"trigger", "--action=change"};
  for (const BlockDevice& device : DiskAndPartitions("/sys", name)) {
    args.push_back((fs::path("/sys/class/block") / device.name).string());
  }
  return CheckRun(RunProcess({.command = {udevadm, args}}),
                  fmt::format("failed to trigger udev for /dev/{}", name));
}

class NoAutomountGuard : public AutomountGuard {};

class UdevAutomountGuard : public AutomountGuard {
 public:
  UdevAutomountGuard(std::string udevadm, std::string name)
      : udevadm_(std::move(udevadm)), name_(std::move(name)) {}
  ~UdevAutomountGuard() override {
    if (Status removed = RemoveEntry(AutomountRulePath(name_)); !removed) {
      LogLine(fmt::format("failed to remove the automount rule: {}", removed.error().message()));
    }
    if (Status restored = ReloadAndTrigger(udevadm_, name_); !restored) {
      LogLine(restored.error().message());
    }
  }

 private:
  std::string udevadm_;
  std::string name_;
};

}  // namespace

Result<std::unique_ptr<AutomountGuard>> SuppressAutomount(const DiskHardware& disk) {
  std::optional<std::string> udevadm = RunningUdevadm();
  if (disk.isVirtual || !udevadm) return std::make_unique<NoAutomountGuard>();
  std::optional<std::string> name = KernelNameOfDevicePath(disk.device);
  if (!name) return Fail(fmt::format("{} is not a disk device", Quote(disk.device)));
  fs::path rule = AutomountRulePath(*name);
  std::string context = fmt::format("failed to keep the desktop away from {}", disk.device);
  if (Status made = MakeDirs(rule.parent_path()); !made) return Fail(context, made.error());
  if (Status written = WriteFileAtomic(rule, AutomountRuleText(*name)); !written) {
    return Fail(context, written.error());
  }
  // From here the guard owns the rule: a failed reload still removes it again.
  auto guard = std::make_unique<UdevAutomountGuard>(*udevadm, *name);
  if (Status applied = ReloadAndTrigger(*udevadm, *name); !applied) {
    return Fail(context, applied.error());
  }
  return std::unique_ptr<AutomountGuard>(std::move(guard));
}

}  // namespace brevault::platform

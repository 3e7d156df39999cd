/*
 * Keeps the desktop's automounting away from a disk while it is rewritten, and takes down rules
 * that killed processes left. SuppressAutomount writes a udev rule carrying the disk name and our
 * process id, reloads udev and replays change events. It returns a guard whose destructor removes
 * the rule and replays the events again. A virtual disk, or a system without a running udevadm,
 * gets a guard that does nothing. At start-up, RemoveLeftoverAutomountRules removes regular rule
 * files whose maker has ended and restores each disk's handling.
 */
#include "platform/automount_guard.h"

#include <fmt/format.h>

#include "common/log.h"
#include "platform/current_process.h"
#include "platform/file_system.h"
#include "platform/leftovers.h"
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
  // Without the reload, the replayed events would still see the old rule set.
  if (!reloaded) return reloaded;
  std::vector<BlockDevice> devices = DiskAndPartitions("/sys", name);
  // Without a device named, udevadm would replay events for every device of the machine.
  if (devices.empty()) return Ok();
  std::vector<std::string> args = {"trigger", "--action=change"};
  for (const BlockDevice& device : devices) {
    // Each device is named by its /sys/class/block path, so the replay covers only the disk and
    // the partitions found for it.
    args.push_back((fs::path("/sys/class/block") / device.name).string());
  }
  return CheckRun(RunProcess({.command = {udevadm, args}}),
                  fmt::format("failed to trigger udev for /dev/{}", name));
}

class NoAutomountGuard : public AutomountGuard {};

class UdevAutomountGuard : public AutomountGuard {
 public:
  UdevAutomountGuard(std::string udevadm, std::string name, fs::path rule)
      : udevadm_(std::move(udevadm)), name_(std::move(name)), rule_(std::move(rule)) {}
  ~UdevAutomountGuard() override {
    // The rule is removed before the reload, so the replayed change events no longer match it and
    // udisks takes the disk back. Both failures are only logged, since a destructor cannot return
    // them.
    if (Status removed = RemoveEntry(rule_); !removed) {
      LogLine(fmt::format("failed to remove the automount rule: {}", removed.error().message()));
    }
    if (Status restored = ReloadAndTrigger(udevadm_, name_); !restored) {
      LogLine(restored.error().message());
    }
  }

 private:
  std::string udevadm_;
  std::string name_;
  fs::path rule_;
};

// Restores the desktop's handling of a disk a leftover rule kept it away from.
void RemoveLeftoverRule(const fs::path& rule, const AutomountRuleOwner& owner) {
  // When the rule cannot be removed, nothing is reloaded and the failure is only logged.
  if (Status removed = RemoveEntry(rule); !removed) {
    LogLine(fmt::format("Start-up clean-up: failed to remove the automount rule: {}",
                        removed.error().message()));
    return;
  }
  LogLine(
      fmt::format("Start-up clean-up: removed the automount rule {} of /dev/{} left by "
                  "process {}",
                  rule.string(), owner.disk, owner.processId));
  std::optional<std::string> udevadm = RunningUdevadm();
  // Without a running udevadm the rule file is still gone, but udev is not asked to read its rules
  // again.
  if (!udevadm) return;
  if (Status restored = ReloadAndTrigger(*udevadm, owner.disk); !restored) {
    LogLine(fmt::format("Start-up clean-up: {}", restored.error().message()));
  }
}

}  // namespace

Result<std::unique_ptr<AutomountGuard>> SuppressAutomount(const DiskHardware& disk) {
  std::optional<std::string> udevadm = RunningUdevadm();
  if (disk.isVirtual || !udevadm) return std::make_unique<NoAutomountGuard>();
  std::optional<std::string> name = KernelNameOfDevicePath(disk.device);
  // A device path without a kernel block name cannot be matched by a rule, so nothing is written.
  if (!name) return Fail(fmt::format("{} is not a disk device", Quote(disk.device)));
  // The name carries our process id, so a later start-up clean-up can tell whether this rule's
  // maker still runs.
  fs::path rule = AutomountRuleFolder() / AutomountRuleName(*name, CurrentProcessId());
  std::string context = fmt::format("failed to keep the desktop away from {}", disk.device);
  if (Status made = MakeDirs(rule.parent_path()); !made) return Fail(context, made.error());
  // Written atomically, so udev never reads a half-written rule.
  if (Status written = WriteFileAtomic(rule, AutomountRuleText(*name)); !written) {
    return Fail(context, written.error());
  }
  // From here the guard owns the rule: a failed reload still removes it again.
  auto guard = std::make_unique<UdevAutomountGuard>(*udevadm, *name, rule);
  if (Status applied = ReloadAndTrigger(*udevadm, *name); !applied) {
    return Fail(context, applied.error());
  }
  return std::unique_ptr<AutomountGuard>(std::move(guard));
}

void RemoveLeftoverAutomountRules(const fs::path& folder) {
  Result<std::vector<FolderEntry>> entries = ListFolder(folder);
  if (!entries) {
    if (!IsNotExist(entries.error())) {
      LogLine(fmt::format("Start-up clean-up: failed to list the automount rules: {}",
                          entries.error().message()));
    }
    return;
  }
  for (const FolderEntry& entry : *entries) {
    std::optional<AutomountRuleOwner> owner = ParseAutomountRuleName(entry.name);
    // Links, other non-regular entries, names AutomountRuleName did not make, and rules of
    // processes still running are all left alone.
    if (entry.kind != FileKind::kRegular || !owner || !MakerEnded(owner->processId)) continue;
    RemoveLeftoverRule(folder / entry.name, *owner);
  }
}

}  // namespace brevault::platform

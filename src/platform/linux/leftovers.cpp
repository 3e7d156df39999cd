/*
 * Cleans up at start-up after earlier runs. Loop devices whose maker process has ended are
 * detached, unless one of their partitions is still mounted, and leftover automount rules are
 * removed. ProcessEnded and IsOwnFolder test whether a process is gone and whether a folder
 * belongs to the effective user.
 */
#include "platform/leftovers.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "common/log.h"
#include "platform/linux/automount_rule.h"
#include "platform/linux/block_device.h"
#include "platform/linux/disk_checks.h"
#include "platform/linux/loop_device.h"
#include "platform/linux/mount_table.h"

namespace brevault::platform {

namespace {

// A partition still mounted somewhere would lose its device under the mount.
std::optional<std::string> MountedPartition(const AttachedLoop& loop) {
  Result<std::vector<MountEntry>> mounts = ReadMountTable();
  // A mount table that cannot be read is itself returned as the reason to keep the loop, so
  // nothing is detached without the check.
  if (!mounts) return mounts.error().message();
  std::vector<std::pair<std::string, MountEntry>> mounted =
      MountsOfDisk(*mounts, *KernelNameOfDevicePath(loop.device));
  if (mounted.empty()) return std::nullopt;
  return fmt::format("{} is mounted at {}", mounted.front().first,
                     mounted.front().second.mountPoint);
}

void DetachLeftoverLoops() {
  for (const AttachedLoop& loop : ListAttachedLoops()) {
    // Loops with no recorded maker, or whose maker still runs, are left alone.
    if (!loop.maker || !MakerEnded(*loop.maker)) continue;
    if (std::optional<std::string> mounted = MountedPartition(loop)) {
      LogLine(fmt::format("Start-up clean-up: keeping {} ({}): {}", loop.device, loop.backingFile,
                          *mounted));
      continue;
    }
    if (Status detached = DetachLoopDevice(loop.device); !detached) {
      LogLine(fmt::format("Start-up clean-up: {}", detached.error().message()));
      continue;
    }
    LogLine(fmt::format("Start-up clean-up: detached {} ({}) left by process {}", loop.device,
                        loop.backingFile, *loop.maker));
  }
}

}  // namespace

bool ProcessEnded(long processId) {
  // Ids of zero or below never count as ended, because kill would address process groups; only
  // ESRCH means gone, since success or EPERM both mean the process exists.
  if (processId <= 0) return false;
  // EPERM: it runs under another user.
  return ::kill(static_cast<pid_t>(processId), 0) != 0 && errno == ESRCH;
}

bool IsOwnFolder(const std::filesystem::path& path) {
  struct stat st {};
  // A failing lstat counts as an own folder only when errno is ENOTCONN; every other failure does
  // not.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOTCONN;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

void CleanUpLeftoverDisks() {
  DetachLeftoverLoops();
  RemoveLeftoverAutomountRules(AutomountRuleFolder());
}

}  // namespace brevault::platform

#include "platform/linux/kernel_file_systems.h"

#include "platform/file_system.h"
#include "platform/linux/partition_commands.h"
#include "platform/process.h"

namespace brevault::platform {

Result<bool> KernelCanMount(PartitionFileSystem fileSystem) {
  std::string driver = KernelDriver(fileSystem);
  Result<std::string> listed = ReadFile("/proc/filesystems");
  if (!listed) return Fail(listed.error());
  if (KernelHasFileSystem(*listed, driver)) return true;
  // /proc/filesystems names loaded drivers only; a stock kernel ships vfat and ntfs3 as modules.
  // No modprobe (a container, a minimal system) means no module either.
  Result<RunResult> probed =
      RunProcess({.command = {"modprobe", {"--dry-run", "--quiet", driver}}});
  return probed && probed->status.Success();
}

}  // namespace brevault::platform

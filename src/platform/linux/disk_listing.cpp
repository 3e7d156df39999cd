// The disks that may be offered: virtual drives alone when a folder of them is given, else the
// machine's whole disks in the stable order, without those the running system depends on.
#include <algorithm>
#include <set>

#include "platform/disks.h"
#include "platform/file_system.h"
#include "platform/linux/block_names.h"
#include "platform/linux/in_use_disks.h"
#include "platform/linux/sysfs_disk.h"
#include "platform/linux/virtual_disks.h"

namespace brevault::platform {

namespace {

Result<std::vector<std::string>> WholeDiskNames(const std::filesystem::path& sysRoot) {
  Result<std::vector<FolderEntry>> entries = ListFolder(sysRoot / "block");
  if (!entries) return Fail("failed to list block devices", entries.error());
  std::vector<std::string> names;
  for (const FolderEntry& entry : *entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return KernelNameLess(a, b); });
  return names;
}

Result<std::vector<DiskHardware>> ListRealDisks(const DiskListOptions& options) {
  Result<std::vector<std::string>> names = WholeDiskNames(options.sysRoot);
  if (!names) return Fail(names.error());
  Result<std::set<std::string>> inUse =
      DisksInUse(options.sysRoot, options.procRoot, options.protectedPaths);
  if (!inUse) return Fail("failed to find the disks in use", inUse.error());
  // Numbers count every disk that could be rewritten, so the system disk keeps number 0 and a
  // stick keeps its number while another disk is mounted as swap.
  std::vector<DiskHardware> disks;
  int number = 0;
  for (const std::string& name : *names) {
    if (number > kMaxDiskNumber) break;
    std::optional<DiskHardware> disk = ReadSysfsDisk(options.sysRoot, name);
    if (!disk) continue;
    disk->number = number++;
    if (!inUse->contains(name)) disks.push_back(std::move(*disk));
  }
  return disks;
}

}  // namespace

Result<std::vector<DiskHardware>> ListDisks(const DiskListOptions& options) {
  if (options.virtualDir) return ListVirtualDisks(*options.virtualDir);
  return ListRealDisks(options);
}

}  // namespace brevault::platform

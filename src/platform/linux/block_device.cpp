/*
 * Finds a disk's partitions and their device numbers in sysfs, turns a /dev path into a kernel
 * name, and polls until /dev nodes match what sysfs reports. DiskAndPartitions and NodeMatches
 * both read numbers through ReadDeviceNumber, so a missing or malformed dev attribute either drops
 * a device or counts as not there yet. WaitForDeviceNodes uses one deadline for all names, so
 * `limit` covers the whole list rather than each name.
 */
#include "platform/linux/block_device.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "common/path_rules.h"
#include "platform/linux/sysfs_disk.h"

namespace brevault::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kPollInterval{50};

// A node counts only when sysfs gives a number, /dev/<name> is a block device, and its device
// number equals the one in sysfs, so a node that exists but points at another device still counts
// as missing.
bool NodeMatches(const fs::path& sysRoot, const std::string& name) {
  std::optional<dev_t> number = ReadDeviceNumber(sysRoot / "class" / "block" / name / "dev");
  struct stat st {};
  fs::path node = fs::path("/dev") / name;
  return number && stat(node.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == *number;
}

}  // namespace

std::optional<dev_t> ReadDeviceNumber(const fs::path& devAttribute) {
  std::optional<std::string> text = ReadSysfsText(devAttribute);
  unsigned major = 0;
  unsigned minor = 0;
  char extra = 0;
  // The %c catches trailing text: "8:17" gives 2 conversions and is accepted, "8:17x" gives 3 and
  // is refused, and fewer than 2 is refused too.
  if (!text || sscanf(text->c_str(), "%u:%u%c", &major, &minor, &extra) != 2) return std::nullopt;
  return makedev(major, minor);
}

std::vector<BlockDevice> DiskAndPartitions(const fs::path& sysRoot, const std::string& name) {
  std::vector<BlockDevice> devices;
  fs::path folder = sysRoot / "class" / "block" / name;
  if (std::optional<dev_t> number = ReadDeviceNumber(folder / "dev")) {
    devices.push_back({name, *number});
  }
  std::error_code error;
  // With an error code, an unreadable folder ends the loop at once instead of throwing, which can
  // leave the disk alone in the result; only subfolders holding a `partition` entry are taken.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (!fs::exists(entry.path() / "partition", error)) continue;
    if (std::optional<dev_t> number = ReadDeviceNumber(entry.path() / "dev")) {
      devices.push_back({entry.path().filename().string(), *number});
    }
  }
  return devices;
}

std::optional<std::string> KernelNameOfDevicePath(const std::string& devicePath) {
  fs::path path(devicePath);
  // The parent must be exactly /dev, so "/dev/mapper/x" or a bare "sdb" is refused before
  // IsPlainLocalName checks the name itself.
  if (path.parent_path() != "/dev") return std::nullopt;
  std::string name = path.filename().string();
  if (!IsPlainLocalName(name)) return std::nullopt;
  return name;
}

Status WaitForDeviceNodes(const fs::path& sysRoot, const std::vector<std::string>& names,
                          std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (const std::string& name : names) {
    // Names are checked in order every 50 ms, and a later name is tested only once all earlier
    // ones match.
    while (!NodeMatches(sysRoot, name)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return Fail(fmt::format("/dev/{} did not appear", name));
      }
      std::this_thread::sleep_for(kPollInterval);
    }
  }
  return Ok();
}

}  // namespace brevault::platform

/*
 * Finds the whole disks the running system depends on by turning paths and swap areas into kernel
 * block device names and then walking each name down through sysfs to its disks. The reading
 * overload of DisksInUse loads the mount and swap tables from procRoot, adds "/" to the caller's
 * paths and passes everything to the table overload. Swap partitions are looked up by name, while
 * swap files join the held paths. Each held path goes from stat to a device number, from that to a
 * kernel name through the dev/block link, and from the name to a set of disks.
 */
#include "platform/linux/in_use_disks.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/file_system.h"

namespace brevault::platform {

namespace fs = std::filesystem;

namespace {

// Stacks of device mapper and md devices are shallow; the limit only guards against a loop.
constexpr int kMaxStackDepth = 8;

// Recurses through a stacked device's slaves until it reaches either a partition, whose canonical
// sysfs folder's parent names its disk, or a device with no slaves, which counts as a disk itself;
// for example, dm-0 with slave sda2 yields sda.
void CollectDisksBelow(const fs::path& sysRoot, std::string_view name, int depth,
                       std::set<std::string>& disks) {
  fs::path folder = sysRoot / "class" / "block" / std::string(name);
  std::error_code error;
  if (fs::exists(folder / "partition", error)) {
    fs::path resolved = fs::canonical(folder, error);
    if (!error) disks.insert(resolved.parent_path().filename().string());
    return;
  }
  bool stacked = false;
  if (depth < kMaxStackDepth) {
    for (const fs::directory_entry& slave : fs::directory_iterator(folder / "slaves", error)) {
      stacked = true;
      CollectDisksBelow(sysRoot, slave.path().filename().string(), depth + 1, disks);
    }
  }
  // A missing or empty slaves folder, or reaching the depth limit, leaves the name itself in the
  // set as a disk.
  if (!stacked) disks.insert(std::string(name));
}

std::optional<dev_t> BlockDeviceOf(const fs::path& path) {
  struct stat st {};
  // Only a block special file carries a device number in st_rdev, so anything else yields nothing.
  if (stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
  return st.st_rdev;
}

fs::path NearestExisting(fs::path path) {
  std::error_code error;
  path = fs::absolute(path, error).lexically_normal();
  while (!fs::exists(path, error) && path.has_relative_path()) path = path.parent_path();
  return path;
}

// A swap partition by its kernel name; names under /dev/mapper are links to dm-N.
std::string SwapDeviceName(const SwapArea& swap) {
  std::error_code error;
  fs::path resolved = fs::canonical(swap.path, error);
  return (error ? fs::path(swap.path) : resolved).filename().string();
}

}  // namespace

std::vector<SwapArea> ParseSwaps(std::string_view text) {
  std::vector<SwapArea> swaps;
  std::vector<std::string> lines = SplitLines(text);
  // Starts at 1 to skip the header line, and drops lines with fewer than two fields.
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string_view> fields = SplitFields(lines[i]);
    if (fields.size() < 2) continue;
    // Only a type field of "partition" marks a device; every other area is later resolved through
    // the file system that holds it.
    swaps.push_back({DecodeMountEscapes(fields[0]), fields[1] == "partition"});
  }
  return swaps;
}

std::optional<std::string> BlockNameOfDevice(const fs::path& sysRoot, dev_t device) {
  std::error_code error;
  // Builds the link name from the device number, so major 8 and minor 2 read dev/block/8:2, and
  // the link target's last component is the kernel name.
  fs::path link = sysRoot / "dev" / "block" / fmt::format("{}:{}", major(device), minor(device));
  fs::path target = fs::read_symlink(link, error);
  if (error) return std::nullopt;
  return target.filename().string();
}

std::set<std::string> DisksBelow(const fs::path& sysRoot, std::string_view name) {
  std::set<std::string> disks;
  CollectDisksBelow(sysRoot, name, 0, disks);
  return disks;
}

std::optional<std::string> BlockNameHoldingPath(const fs::path& sysRoot,
                                                const std::vector<MountEntry>& mounts,
                                                const fs::path& path) {
  struct stat st {};
  if (stat(NearestExisting(path).c_str(), &st) != 0) return std::nullopt;
  // When the file system's device number has no dev/block entry, the mount with the same major and
  // minor is searched and its source block device is used instead.
  if (std::optional<std::string> name = BlockNameOfDevice(sysRoot, st.st_dev)) return name;
  for (const MountEntry& mount : mounts) {
    if (mount.major != major(st.st_dev) || mount.minor != minor(st.st_dev)) continue;
    if (std::optional<dev_t> source = BlockDeviceOf(mount.source)) {
      return BlockNameOfDevice(sysRoot, *source);
    }
  }
  return std::nullopt;
}

std::set<std::string> DisksInUse(const InUseTables& tables,
                                 const std::vector<fs::path>& heldPaths) {
  std::set<std::string> disks;
  auto addBelow = [&](std::string_view name) {
    std::set<std::string> below = DisksBelow(tables.sysRoot, name);
    disks.insert(below.begin(), below.end());
  };
  // Copied so that swap files can be appended without changing the caller's list.
  std::vector<fs::path> held = heldPaths;
  for (const SwapArea& swap : tables.swaps) {
    if (swap.isPartition) {
      addBelow(SwapDeviceName(swap));
    } else {
      held.push_back(swap.path);
    }
  }
  for (const fs::path& path : held) {
    if (std::optional<std::string> name =
            BlockNameHoldingPath(tables.sysRoot, tables.mounts, path)) {
      addBelow(*name);
    }
  }
  return disks;
}

Result<std::set<std::string>> DisksInUse(const fs::path& sysRoot, const fs::path& procRoot,
                                         const std::vector<fs::path>& protectedPaths) {
  // Without the tables nothing could be said to be safe, so the caller lists nothing.
  Result<std::vector<MountEntry>> mounts = ReadMountTable(procRoot);
  if (!mounts) return Fail(mounts.error());
  InUseTables tables{sysRoot, std::move(*mounts), {}};
  Result<std::string> swaps = ReadFile(procRoot / "swaps");
  if (swaps) {
    tables.swaps = ParseSwaps(*swaps);
  } else if (!IsNotExist(swaps.error())) {
    return Fail("failed to read the swap table", swaps.error());
  }
  std::vector<fs::path> held = protectedPaths;
  // The root file system is held on every call, whatever the caller protects.
  held.push_back("/");
  return DisksInUse(tables, held);
}

}  // namespace brevault::platform

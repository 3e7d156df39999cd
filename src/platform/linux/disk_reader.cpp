/*
 * Opens a listed disk for reading back what was written to it. A virtual drive is attached as a
 * read-only loop device whose partitions are then made to appear, and the object detaches that
 * loop when destroyed. A real disk must pass CheckRealDisk and have nothing mounted. The opened
 * disk resolves partition nodes through sysfs, reports geometry via block ioctls, reads the first
 * sector, probes a partition's content with an external tool and mounts a partition read-only into
 * an empty folder. DropCaches flushes the buffers of every device, and for a virtual drive the
 * image file's pages, so later reads come from the medium.
 */
#include "platform/disk_reader.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "platform/file_system.h"
#include "platform/linux/block_device.h"
#include "platform/linux/block_names.h"
#include "platform/linux/disk_checks.h"
#include "platform/linux/kernel_file_systems.h"
#include "platform/linux/loop_device.h"
#include "platform/linux/partition_commands.h"
#include "platform/linux/udev.h"
#include "platform/linux/unique_fd.h"
#include "platform/process.h"

namespace brevault::platform {

namespace fs = std::filesystem;

namespace {

const fs::path kSysRoot = "/sys";
// How long to wait for the loop device's partition nodes once its table has been read.
constexpr std::chrono::seconds kPartitionNodeWait{15};
// One 512-byte sector is read, whatever the device's own sector size.
constexpr size_t kMasterBootRecordBytes = 512;

// Writes back and drops the cached blocks of one block device.
Status DropBlockDeviceCache(const std::string& device) {
  UniqueFd fd(open(device.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Fail(SystemError("open", device, errno));
  // BLKFLSBUF writes out dirty buffers and invalidates the device's buffer cache, so the next
  // reads go to the medium.
  if (ioctl(fd.get(), BLKFLSBUF, 0) != 0) {
    return Fail(SystemError("drop the cache of", device, errno));
  }
  return Ok();
}

// A virtual drive's medium is its image file: its cached pages go too.
Status DropImageCache(const std::string& image) {
  UniqueFd fd(open(image.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Fail(SystemError("open", image, errno));
  // Data is synced first because POSIX_FADV_DONTNEED does not drop dirty pages. Offset 0 with
  // length 0 covers the whole file.
  if (fdatasync(fd.get()) != 0) return Fail(SystemError("fdatasync", image, errno));
  int advised = posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
  // posix_fadvise returns the error number instead of setting errno, hence `advised` is reported.
  if (advised != 0) return Fail(SystemError("drop the cache of", image, advised));
  return Ok();
}

class LinuxReadOnlyDisk : public ReadOnlyDisk {
 public:
  LinuxReadOnlyDisk(std::string device, std::string name, std::optional<std::string> image)
      : device_(std::move(device)), name_(std::move(name)), image_(std::move(image)) {}

  // Only a loop device this object attached is detached; a real disk is left alone. A failure can
  // only be logged, since a destructor has no way to report it.
  ~LinuxReadOnlyDisk() override {
    if (!image_) return;
    if (Status detached = DetachLoopDevice(device_); !detached) {
      LogLine(detached.error().message());
    }
  }

  const std::string& DevicePath() const override { return device_; }

  Result<std::string> PartitionDevice(int number) const override {
    // The name is accepted only when sysfs lists it among the disk's devices, so a missing
    // partition fails instead of yielding a node path that does not exist.
    std::string name = PartitionName(name_, number);
    for (const BlockDevice& device : DiskAndPartitions(kSysRoot, name_)) {
      if (device.name == name) return "/dev/" + name;
    }
    return Fail(fmt::format("partition {} does not exist on {}", number, device_));
  }

  Status DropCaches() override {
    // The disk and each partition are flushed. The first failure returns at once, leaving the
    // later devices and the image cached.
    for (const BlockDevice& device : DiskAndPartitions(kSysRoot, name_)) {
      if (Status dropped = DropBlockDeviceCache("/dev/" + device.name); !dropped) return dropped;
    }
    if (image_) return DropImageCache(*image_);
    return Ok();
  }

  Result<DiskGeometry> Geometry() const override {
    UniqueFd fd(open(device_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return Fail(SystemError("open", device_, errno));
    uint64_t size = 0;
    if (ioctl(fd.get(), BLKGETSIZE64, &size) != 0) {
      return Fail(SystemError("read the size of", device_, errno));
    }
    int sector = 0;
    // A zero or negative sector size counts as failure, so the cast below only ever sees a
    // positive value.
    if (ioctl(fd.get(), BLKSSZGET, &sector) != 0 || sector <= 0) {
      return Fail(SystemError("read the sector size of", device_, errno));
    }
    return DiskGeometry{size, static_cast<uint32_t>(sector)};
  }

  Result<std::vector<unsigned char>> ReadMasterBootRecord() const override {
    UniqueFd fd(open(device_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return Fail(SystemError("open", device_, errno));
    std::vector<unsigned char> sector(kMasterBootRecordBytes);
    ssize_t got = 0;
    // Only EINTR is retried. A short read is kept as it is, so the result can hold fewer than 512
    // bytes.
    do {
      got = pread(fd.get(), sector.data(), sector.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return Fail(SystemError("read the first sector of", device_, errno));
    sector.resize(static_cast<size_t>(got));
    return sector;
  }

  Result<PartitionContent> ProbePartition(int number) const override {
    Result<std::string> partition = PartitionDevice(number);
    if (!partition) return Fail(partition.error());
    Result<RunResult> run = RunProcess({.command = ProbeCommand(*partition)});
    // The probe's "found nothing" exit code means a blank partition and gives an empty result.
    // Every other outcome, including a failed run, goes through CheckRun.
    if (run && run->status.code == kProbeFoundNothing) return PartitionContent{};
    if (Status probed = CheckRun(run, fmt::format("failed to probe {}", *partition)); !probed) {
      return Fail(probed.error());
    }
    return ParseProbe(run->out);
  }

  Status MountReadOnly(int number, PartitionFileSystem fileSystem,
                       const fs::path& folder) override {
    Result<std::string> partition = PartitionDevice(number);
    if (!partition) return Fail(partition.error());
    std::string context =
        fmt::format("failed to mount {} read-only on {}", *partition, folder.string());
    // The target folder must exist and be empty, so the mount neither hides files nor lands on a
    // missing path.
    Result<std::vector<FolderEntry>> entries = ListFolder(folder);
    if (!entries) return Fail(context, entries.error());
    if (!entries->empty()) return Fail(context, Error("folder is not empty"));
    // KernelCanMount's answer selects the form of the mount command; the trailing true is passed
    // only on this read-only path.
    Result<bool> kernel = KernelCanMount(fileSystem);
    if (!kernel) return Fail(context, kernel.error());
    return CheckRun(
        RunProcess({.command = MountCommand(fileSystem, *partition, folder, *kernel, true)}),
        context);
  }

 private:
  std::string device_;
  std::string name_;
  std::optional<std::string> image_;  // set for a virtual drive
};

// The kernel reads a loop device's table only when asked; then the nodes must exist. A blank
// image shows none, which is for the caller to judge from the table it reads.
Status ShowLoopPartitions(const std::string& device, const std::string& name) {
  (void)RunProcess({.command = {"partx", {"-a", device}}});
  // udev is settled before sysfs is read, so the nodes created for the new partitions are in
  // place.
  SettleUdev();
  std::vector<std::string> names;
  for (const BlockDevice& partition : DiskAndPartitions(kSysRoot, name)) {
    if (partition.name != name) names.push_back(partition.name);
  }
  // No partitions is not an error here; the caller judges that from the table it reads.
  if (names.empty()) return Ok();
  return WaitForDeviceNodes(kSysRoot, names, kPartitionNodeWait);
}

// The first entry is the deepest mount, and it names the blocker in the message.
Status CheckNothingMounted(const std::string& device, const std::string& name) {
  Result<std::vector<MountEntry>> mounts = ReadMountTable();
  if (!mounts) return Fail(mounts.error());
  std::vector<std::pair<std::string, MountEntry>> mounted = MountsOfDisk(*mounts, name);
  if (mounted.empty()) return Ok();
  return Fail(fmt::format("cannot read {} back: {} is mounted at {}", device, mounted.front().first,
                          mounted.front().second.mountPoint));
}

Result<std::unique_ptr<ReadOnlyDisk>> OpenVirtual(const DiskHardware& disk) {
  Result<std::string> loop = AttachVirtualImage(disk, true);
  if (!loop) return Fail(loop.error());
  std::string name = *KernelNameOfDevicePath(*loop);
  // The object is made before the partitions are shown, so if that step fails its destructor still
  // detaches the loop device.
  auto opened = std::make_unique<LinuxReadOnlyDisk>(*loop, name, disk.device);
  if (Status shown = ShowLoopPartitions(*loop, name); !shown) return Fail(shown.error());
  return opened;
}

}  // namespace

// Virtual drives open whatever `virtualOnly` says. A real disk opens only when `virtualOnly` is
// false, and only after the identity and mount checks.
Result<std::unique_ptr<ReadOnlyDisk>> ReadOnlyDisk::Open(const DiskHardware& disk,
                                                         bool virtualOnly) {
  std::string context = fmt::format("failed to open disk {} for reading", disk.device);
  if (disk.isVirtual) {
    Result<std::unique_ptr<ReadOnlyDisk>> opened = OpenVirtual(disk);
    if (!opened) return Fail(context, opened.error());
    return opened;
  }
  if (virtualOnly) return Fail(context, Error("only virtual drives may be read back"));
  Result<std::string> name = CheckRealDisk(disk);
  if (!name) return Fail(context, name.error());
  if (Status free = CheckNothingMounted(disk.device, *name); !free) return Fail(free.error());
  return std::make_unique<LinuxReadOnlyDisk>(disk.device, *name, std::nullopt);
}

}  // namespace brevault::platform

/*
 * Opens a listed disk for rewriting and carries out the steps that rewrite it: unmount its
 * partitions, write an MBR table, write boot code, then format and mount partitions. A virtual
 * drive is attached as a writable loop device, and the destructor detaches it again; a real disk
 * must first pass CheckRealDisk. Before each change, the disk sequence number taken at opening is
 * compared with sysfs, so a medium swapped since then is refused whenever that number is known.
 * WriteMbr must come before the partition steps: it records the partition count that
 * PartitionDevice, Format and Mount check against. External tools run under the deadline that
 * SetDeadline stores.
 */
#include "platform/disk_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>

#include <fmt/format.h>

#include "common/log.h"
#include "platform/file_system.h"
#include "platform/linux/block_device.h"
#include "platform/linux/block_names.h"
#include "platform/linux/disk_checks.h"
#include "platform/linux/in_use_disks.h"
#include "platform/linux/kernel_file_systems.h"
#include "platform/linux/loop_device.h"
#include "platform/linux/mount_table.h"
#include "platform/linux/partition_commands.h"
#include "platform/linux/sysfs_disk.h"
#include "platform/linux/udev.h"
#include "platform/linux/unique_fd.h"
#include "platform/linux/unmount.h"
#include "platform/process.h"

namespace brevault::platform {

namespace fs = std::filesystem;

namespace {

const fs::path kSysRoot = "/sys";
constexpr std::chrono::seconds kPartitionNodeWait{15};
// The master boot record's code area ends where the disk signature and partition table begin.
constexpr size_t kMbrCodeBytes = 440;
// Offsets are in 512-byte units: sysfs reports partition starts in 512-byte sectors, and the
// loader goes right after the first sector.
constexpr uint64_t kSectorBytes = 512;

Status WriteAt(int fd, std::span<const unsigned char> data, uint64_t offset) {
  while (!data.empty()) {
    ssize_t written = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes would loop forever, so it is reported as EIO.
    if (written <= 0) return Fail(SystemError("write", written < 0 ? errno : EIO));
    // A partial write advances both the span and the offset, so the rest lands right after the
    // bytes already written.
    data = data.subspan(static_cast<size_t>(written));
    offset += static_cast<uint64_t>(written);
  }
  return Ok();
}

class LinuxWritableDisk : public WritableDisk {
 public:
  // `sequence` is the disk sequence number of the medium that was identified (0: unknown).
  LinuxWritableDisk(std::string device, std::string name, bool attachedLoop, int64_t sequence)
      : device_(std::move(device)),
        name_(std::move(name)),
        attachedLoop_(attachedLoop),
        sequence_(sequence) {}

  // Only a loop device this object attached is detached; a real disk is never released here.
  ~LinuxWritableDisk() override {
    if (!attachedLoop_) return;
    // Detached by someone else meanwhile, the device may already serve another image.
    if (Status same = CheckSameMedium(); !same) {
      LogLine(fmt::format("left {} attached as it is: {}", device_, same.error().message()));
      return;
    }
    if (Status detached = DetachLoopDevice(device_); !detached) {
      LogLine(detached.error().message());
    }
  }

  const std::string& DevicePath() const override { return device_; }

  // Only tool runs started after this call see the new deadline.
  void SetDeadline(std::chrono::steady_clock::time_point deadline) override {
    deadline_ = deadline;
  }

  Status UnmountPartitions() override {
    Result<std::vector<MountEntry>> mounts = ReadMountTable();
    if (!mounts) return Fail(mounts.error());
    // Deepest mount point first, so nested mounts come down before the ones they sit on. The first
    // failure stops the loop and leaves the rest mounted.
    for (const auto& [device, mount] : MountsOfDisk(*mounts, name_)) {
      Status unmounted = UnmountMountPoint(
          mount.mountPoint, fmt::format("{} (mounted at {})", device, mount.mountPoint));
      if (!unmounted) return unmounted;
    }
    return Ok();
  }

  Status WriteMbr(const std::vector<MbrPartition>& partitions) override {
    // The layout is checked before anything touches the disk.
    if (Status layout = CheckMbrLayout(partitions); !layout) {
      return Fail(fmt::format("failed to partition {}", device_), layout.error());
    }
    // Identity, mounts and holders are all checked before the first write. wipefs then clears the
    // old signatures so none survives into the new partitions.
    if (Status same = CheckSameMedium(); !same) return same;
    if (Status free = CheckNothingMounted(); !free) return free;
    if (Status unheld = CheckNotHeld(); !unheld) return unheld;
    if (Status wiped = RunChecked({"wipefs", {"-a", "-f", device_}},
                                  fmt::format("failed to wipe signatures on {}", device_));
        !wiped) {
      return wiped;
    }
    // --lock holds the device lock while sfdisk writes, and the --wipe options clear signatures on
    // the disk and on each new partition. The table itself is MbrScript's text, fed on stdin.
    if (Status written = RunChecked(
            {"sfdisk", {"--lock", "--wipe", "always", "--wipe-partitions", "always", device_}},
            fmt::format("failed to write the partition table on {}", device_),
            MbrScript(partitions));
        !written) {
      return written;
    }
    // The count is recorded only after sfdisk succeeds; after a failure it keeps its old value.
    partitionCount_ = static_cast<int>(partitions.size());
    return ShowPartitions();
  }

  Status WriteBootCode(std::span<const unsigned char> mbrCode,
                       std::span<const unsigned char> loader) override {
    std::string context = fmt::format("failed to write the boot code of {}", device_);
    // The code fills bytes 0 to 439 only, so the disk signature and table after it stay as sfdisk
    // wrote them.
    if (mbrCode.size() > kMbrCodeBytes) {
      return Fail(fmt::format("{}: the MBR code has {} bytes, more than the {} it has room for",
                              context, mbrCode.size(), kMbrCodeBytes));
    }
    std::optional<int64_t> start =
        ReadSysfsNumber(kSysRoot / "class" / "block" / PartitionName(name_, 1) / "start");
    if (!start) return Fail(context + ": failed to read the start sector of its first partition");
    // The loader starts at byte 512 and must end before the first partition. With a start of 2048
    // there are 2048 × 512 = 1048576 bytes before it, so a loader of up to 1048064 bytes fits.
    if (kSectorBytes + loader.size() > static_cast<uint64_t>(*start) * kSectorBytes) {
      return Fail(
          fmt::format("{}: the boot loader ({} bytes) does not fit before the first "
                      "partition (sector {})",
                      context, loader.size(), *start));
    }
    // The medium is checked after the size tests and right before opening, the last moment before
    // writing.
    if (Status same = CheckSameMedium(); !same) return Fail(context, same.error());
    UniqueFd fd(::open(device_.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd.valid()) return Fail(context, SystemError("open", device_, errno));
    if (Status written = WriteAt(fd.get(), mbrCode, 0); !written)
      return Fail(context, written.error());
    if (Status written = WriteAt(fd.get(), loader, kSectorBytes); !written) {
      return Fail(context, written.error());
    }
    // fsync makes both writes reach the medium before success is reported.
    if (::fsync(fd.get()) != 0) return Fail(context, SystemError("fsync", device_, errno));
    return Ok();
  }

  Result<std::string> PartitionDevice(int number) const override {
    // Only the partitions WriteMbr created count; before it has run, every number is refused.
    if (number < 1 || number > partitionCount_) {
      return Fail(fmt::format("partition {} does not exist on {}", number, device_));
    }
    return "/dev/" + PartitionName(name_, number);
  }

  Status Format(int number, PartitionFileSystem fileSystem, const std::string& label) override {
    Result<std::string> partition = PartitionDevice(number);
    if (!partition) return Fail(partition.error());
    if (Status same = CheckSameMedium(); !same) {
      return Fail(fmt::format("failed to format {}", *partition), same.error());
    }
    std::string partitionName = PartitionName(name_, number);
    // The partition's start sector is read from sysfs and handed to FormatCommand with the file
    // system and label.
    std::optional<int64_t> start =
        ReadSysfsNumber(kSysRoot / "class" / "block" / partitionName / "start");
    if (!start) return Fail(fmt::format("failed to read the start sector of {}", *partition));
    Result<Command> command = FormatCommand(fileSystem, *partition, label, *start);
    if (!command) return Fail(fmt::format("failed to format {}", *partition), command.error());
    return RunChecked(*command, fmt::format("failed to format {}", *partition));
  }

  Status Mount(int number, PartitionFileSystem fileSystem, const fs::path& folder) override {
    Result<std::string> partition = PartitionDevice(number);
    if (!partition) return Fail(partition.error());
    std::string context = fmt::format("failed to mount {} on {}", *partition, folder.string());
    if (Status same = CheckSameMedium(); !same) return Fail(context, same.error());
    // The mount folder must exist and be empty, so the mount neither hides files nor lands on a
    // missing path.
    Result<std::vector<FolderEntry>> entries = ListFolder(folder);
    if (!entries) return Fail(context, entries.error());
    if (!entries->empty()) return Fail(context, Error("folder is not empty"));
    Result<bool> kernel = KernelCanMount(fileSystem);
    if (!kernel) return Fail(context, kernel.error());
    return RunChecked(MountCommand(fileSystem, *partition, folder, *kernel), context);
  }

 private:
  // A tool still running at the deadline is killed and its step fails as timed out.
  Status RunChecked(const Command& command, std::string_view context,
                    std::optional<std::string> input = std::nullopt) const {
    return CheckRun(
        RunProcess({.command = command, .stdinText = std::move(input), .deadline = deadline_}),
        context);
  }

  // The medium identified is the medium written: a stick swapped under the same device name, or
  // a loop device detached and attached to something else, has a new sequence number.
  Status CheckSameMedium() const {
    // 0 means the sequence was unknown at opening, and every step then goes ahead unchecked.
    if (sequence_ == 0) return Ok();
    std::optional<int64_t> now = ReadSysfsNumber(kSysRoot / "class" / "block" / name_ / "diskseq");
    // A missing diskseq file gives no value, and no value never equals a nonzero sequence, so the
    // check fails.
    if (now == sequence_) return Ok();
    return Fail(fmt::format(
        "{} no longer holds the disk that was identified: the medium was replaced", device_));
  }

  // Partitioning a disk with a mounted partition would pull the file system from under it.
  Status CheckNothingMounted() const {
    Result<std::vector<MountEntry>> mounts = ReadMountTable();
    if (!mounts) return Fail(mounts.error());
    // Only this mount table is seen; CheckNotHeld catches the holders it misses.
    std::vector<std::pair<std::string, MountEntry>> mounted = MountsOfDisk(*mounts, name_);
    if (mounted.empty()) return Ok();
    return Fail(fmt::format("cannot partition {}: {} is mounted at {}", device_,
                            mounted.front().first, mounted.front().second.mountPoint));
  }

  // A partition held by a device mapping (an unlocked encrypted volume), a RAID set, swap or a
  // mount of another namespace is not in our mount table, and wipefs -f would erase the table
  // under it. The kernel refuses an exclusive open of the disk while any partition is held.
  Status CheckNotHeld() const {
    // On a block device, O_EXCL asks for exclusive use. The descriptor serves only as a test and
    // is closed on return.
    UniqueFd fd(open(device_.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC));
    if (fd.valid()) return Ok();
    if (errno == EBUSY) {
      return Fail(fmt::format(
          "cannot partition {}: the disk or one of its partitions is in use by the system",
          device_));
    }
    return Fail(fmt::format("cannot partition {}", device_), SystemError("open", device_, errno));
  }

  // The kernel reads the new table itself when it can; where it cannot (loop devices, kernels
  // without the MBR parser) partx tells it partition by partition. Then the nodes must exist.
  Status ShowPartitions() {
    // Here partx -u must succeed, whereas the reader ignores the result of partx -a.
    if (Status updated = RunChecked({"partx", {"-u", device_}},
                                    fmt::format("failed to update the partitions of {}", device_));
        !updated) {
      return updated;
    }
    SettleUdev();
    std::vector<std::string> names;
    // One name per partition that WriteMbr wrote, each built by PartitionName from the disk's
    // kernel name.
    for (int number = 1; number <= partitionCount_; ++number) {
      names.push_back(PartitionName(name_, number));
    }
    if (Status appeared = WaitForDeviceNodes(kSysRoot, names, kPartitionNodeWait); !appeared) {
      return Fail(fmt::format("partitions of {} did not appear", device_), appeared.error());
    }
    return Ok();
  }

  std::string device_;
  std::string name_;
  bool attachedLoop_;
  int64_t sequence_;
  // Unset until SetDeadline is called.
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  // Set by WriteMbr. Until then it stays 0, so PartitionDevice refuses every number.
  int partitionCount_ = 0;
};

Result<std::unique_ptr<WritableDisk>> OpenVirtualDisk(const DiskHardware& disk) {
  Result<std::string> loop = AttachVirtualImage(disk, false);
  if (!loop) return Fail(loop.error());
  std::string name = *KernelNameOfDevicePath(*loop);
  // A missing diskseq gives 0, which turns CheckSameMedium off for this loop device.
  int64_t sequence = ReadSysfsNumber(kSysRoot / "class" / "block" / name / "diskseq").value_or(0);
  return std::make_unique<LinuxWritableDisk>(*loop, name, true, sequence);
}

}  // namespace

Result<std::unique_ptr<WritableDisk>> WritableDisk::Open(const DiskHardware& disk,
                                                         bool virtualOnly) {
  std::string context = fmt::format("failed to open disk {}", disk.device);
  if (disk.isVirtual) {
    Result<std::unique_ptr<WritableDisk>> opened = OpenVirtualDisk(disk);
    if (!opened) return Fail(context, opened.error());
    return opened;
  }
  if (virtualOnly) return Fail(context, Error("only virtual drives may be rewritten"));
  Result<std::string> name = CheckRealDisk(disk);
  if (!name) return Fail(context, name.error());
  // No mount check here: UnmountPartitions deals with mounted partitions, and WriteMbr refuses to
  // run while any remain.
  return std::make_unique<LinuxWritableDisk>(disk.device, *name, false, disk.diskSequence);
}

}  // namespace brevault::platform

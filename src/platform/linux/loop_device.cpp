#include "platform/linux/loop_device.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "platform/current_process.h"
#include "platform/file_system.h"
#include "platform/leftovers.h"
#include "platform/linux/block_device.h"
#include "platform/linux/disk_checks.h"
#include "platform/linux/sysfs_disk.h"
#include "platform/linux/unique_fd.h"
#include "platform/process.h"

namespace brevault::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMakerPrefix = "brevault-";
// A device detached while udev or a closing tool still had it open goes a moment later.
constexpr std::chrono::seconds kReleaseWait{5};
constexpr std::chrono::milliseconds kPollInterval{50};
// Another process may take the free device between asking for it and configuring it.
constexpr int kAttachAttempts = 8;

std::optional<AttachedLoop> ReadAttachedLoop(const std::string& name) {
  std::optional<std::string> backing =
      ReadSysfsText(fs::path("/sys/block") / name / "loop" / "backing_file");
  if (!backing) return std::nullopt;
  std::string device = "/dev/" + name;
  UniqueFd fd(::open(device.c_str(), O_RDONLY | O_CLOEXEC));
  loop_info64 info{};
  // A device being torn down refuses to open; it holds nothing any more.
  if (!fd.valid() || ::ioctl(fd.get(), LOOP_GET_STATUS64, &info) != 0) return std::nullopt;
  std::string fileName(reinterpret_cast<const char*>(info.lo_file_name),
                       strnlen(reinterpret_cast<const char*>(info.lo_file_name), LO_NAME_SIZE));
  return AttachedLoop{device,
                      *backing,
                      static_cast<dev_t>(info.lo_device),
                      static_cast<ino_t>(info.lo_inode),
                      ParseLoopMakerName(fileName),
                      (info.lo_flags & LO_FLAGS_AUTOCLEAR) != 0};
}

std::vector<AttachedLoop> LoopsHolding(const struct stat& image) {
  std::vector<AttachedLoop> holding;
  for (const AttachedLoop& loop : ListAttachedLoops()) {
    if (loop.backingDevice == image.st_dev && loop.backingInode == image.st_ino) {
      holding.push_back(loop);
    }
  }
  return holding;
}

// Attached twice, one device's cached blocks would overwrite what the other wrote.
Status CheckNotAttached(int fd, const std::string& image) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(SystemError("stat", image, errno));
  auto deadline = std::chrono::steady_clock::now() + kReleaseWait;
  for (;;) {
    std::vector<AttachedLoop> holding = LoopsHolding(st);
    if (holding.empty()) return Ok();
    bool allDetaching = std::all_of(holding.begin(), holding.end(),
                                    [](const AttachedLoop& loop) { return loop.detaching; });
    if (!allDetaching || std::chrono::steady_clock::now() >= deadline) {
      const AttachedLoop& first = holding.front();
      std::string refusal = fmt::format("image {} is already attached to {}", image, first.device);
      if (first.maker && ProcessEnded(*first.maker)) {
        refusal += " by a Brevault run that ended; starting Brevault again detaches it";
      }
      return Fail(refusal);
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

// Binds the opened image to a free loop device, with our process in the name field.
Result<std::string> AttachOpenedFile(int imageFd, bool readOnly) {
  UniqueFd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
  if (!control.valid()) return Fail(SystemError("open", "/dev/loop-control", errno));
  loop_config config{};
  config.fd = static_cast<__u32>(imageFd);
  config.info.lo_flags = readOnly ? LO_FLAGS_READ_ONLY : 0;
  std::string maker = LoopMakerName(CurrentProcessId());
  maker.copy(reinterpret_cast<char*>(config.info.lo_file_name), LO_NAME_SIZE - 1);
  for (int attempt = 0; attempt < kAttachAttempts; ++attempt) {
    int number = ::ioctl(control.get(), LOOP_CTL_GET_FREE);
    if (number < 0) return Fail(SystemError("find a free loop device", errno));
    std::string device = fmt::format("/dev/loop{}", number);
    UniqueFd loop(::open(device.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC));
    if (!loop.valid()) return Fail(SystemError("open", device, errno));
    if (::ioctl(loop.get(), LOOP_CONFIGURE, &config) == 0) return device;
    if (errno != EBUSY) return Fail(SystemError("attach to", device, errno));
  }
  return Fail("every free loop device was taken by another process first");
}

Result<std::string> AttachUnlessHeld(int imageFd, const std::string& image, bool readOnly) {
  if (Status free = CheckNotAttached(imageFd, image); !free) return Fail(free.error());
  Result<std::string> device = AttachOpenedFile(imageFd, readOnly);
  if (!device) {
    return Fail(fmt::format("failed to attach {} to a loop device", image), device.error());
  }
  return device;
}

// Right after an unmount, the exiting FUSE daemon or udev's probe may still hold a partition for
// a moment, and the kernel refuses to remove a partition that is open.
Status RemovePartitions(const std::string& device, const std::string& name) {
  auto deadline = std::chrono::steady_clock::now() + kReleaseWait;
  for (;;) {
    Status removed = CheckRun(RunProcess({.command = {"partx", {"-d", device}}}),
                              fmt::format("failed to remove the partitions of {}", device));
    if (removed || DiskAndPartitions("/sys", name).size() <= 1) return Ok();
    if (std::chrono::steady_clock::now() >= deadline) return removed;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

std::string LoopMakerName(long processId) { return fmt::format("{}{}", kMakerPrefix, processId); }

std::optional<long> ParseLoopMakerName(std::string_view name) {
  if (!name.starts_with(kMakerPrefix)) return std::nullopt;
  return ParseProcessId(name.substr(kMakerPrefix.size()));
}

std::vector<AttachedLoop> ListAttachedLoops() {
  std::vector<AttachedLoop> loops;
  Result<std::vector<FolderEntry>> entries = ListFolder("/sys/block");
  if (!entries) return loops;
  for (const FolderEntry& entry : *entries) {
    if (!entry.name.starts_with("loop")) continue;
    if (std::optional<AttachedLoop> loop = ReadAttachedLoop(entry.name)) {
      loops.push_back(std::move(*loop));
    }
  }
  return loops;
}

Result<std::string> AttachVirtualImage(const DiskHardware& disk, bool readOnly) {
  const std::string& image = disk.device;
  std::string context = fmt::format("failed to attach {} to a loop device", image);
  UniqueFd fd(::open(image.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return Fail(context, SystemError("open", image, errno));
  if (Status checked = CheckVirtualImage(disk, fd.get()); !checked) return Fail(checked.error());
  // Held from the check until the device is bound, so two processes cannot both find the image
  // free; released explicitly, since the loop device keeps the opened file (and a lock on it).
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return Fail(fmt::format("image {} is being attached by another process", image));
    }
    return Fail(context, SystemError("lock", image, errno));
  }
  Result<std::string> device = AttachUnlessHeld(fd.get(), image, readOnly);
  (void)::flock(fd.get(), LOCK_UN);
  return device;
}

Status DetachLoopDevice(const std::string& device) {
  std::vector<Error> errors;
  std::optional<std::string> name = KernelNameOfDevicePath(device);
  if (name && DiskAndPartitions("/sys", *name).size() > 1) {
    if (Status removed = RemovePartitions(device, *name); !removed)
      errors.push_back(removed.error());
  }
  // Detached even when a partition stayed busy: the kernel then lets go once it is free.
  Status detached = CheckRun(RunProcess({.command = {"losetup", {"-d", device}}}),
                             fmt::format("failed to detach {}", device));
  if (!detached) errors.push_back(detached.error());
  if (errors.empty()) return Ok();
  return Fail(errors.size() == 1 ? errors.front() : Error::Join(errors));
}

}  // namespace brevault::platform

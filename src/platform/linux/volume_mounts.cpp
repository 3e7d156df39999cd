#include "platform/volume_mounts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/linux/mount_table.h"
#include "platform/linux/unique_fd.h"
#include "platform/linux/unmount.h"

namespace brevault::platform {

namespace fs = std::filesystem;

namespace {

// The folder as the mount table spells it: absolute, links resolved.
fs::path MountTablePath(const fs::path& folder) {
  std::error_code error;
  fs::path resolved = fs::canonical(folder, error);
  return error ? fs::absolute(folder, error).lexically_normal() : resolved;
}

Result<MountEntry> MountAt(const fs::path& folder) {
  Result<std::vector<MountEntry>> mounts = ReadMountTable();
  if (!mounts) return Fail(mounts.error());
  const MountEntry* mount = FindMount(*mounts, MountTablePath(folder));
  if (!mount) return Fail(fmt::format("no volume mounted at {}", folder.string()));
  return *mount;
}

Status FsyncPath(const fs::path& path, int flags, std::string_view what) {
  UniqueFd fd(open(path.c_str(), flags | O_CLOEXEC));
  if (!fd.valid()) return Fail(SystemError("open", path.string(), errno));
  // A FUSE daemon without a directory sync says so; the device flush below still runs.
  if (fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOSYS) {
    return Fail(SystemError(what, path.string(), errno));
  }
  return Ok();
}

// syncfs writes the file system's pages back, but one without a sync step of its own (FAT)
// never asks the device to empty its write cache: fsync of the partition device does.
Status SyncKernelFileSystem(const fs::path& folder, const std::string& device) {
  UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return Fail(SystemError("open", folder.string(), errno));
  if (syncfs(fd.get()) != 0) return Fail(SystemError("syncfs", folder.string(), errno));
  if (!device.starts_with("/dev/")) return Ok();  // no device under it (tmpfs and the like)
  return FsyncPath(device, O_RDONLY, "fsync");
}

// A FUSE daemon writes to the partition through the page cache, and a file-system sync never
// reaches it: ask the daemon to sync the root folder, then flush the partition device itself.
Status SyncFuseVolume(const fs::path& folder, const std::string& device) {
  if (Status synced = FsyncPath(folder, O_RDONLY | O_DIRECTORY, "fsync"); !synced) return synced;
  return FsyncPath(device, O_RDONLY, "fsync");
}

}  // namespace

Result<std::string> MountedVolume(const fs::path& folder) {
  Result<MountEntry> mount = MountAt(folder);
  if (!mount) return Fail(mount.error());
  if (!mount->source.starts_with("/dev/")) {
    return Fail(fmt::format("no volume mounted at {}: {} is not a block device", folder.string(),
                            mount->source));
  }
  return mount->source;
}

bool IsMountPoint(const fs::path& folder) {
  Result<std::vector<MountEntry>> mounts = ReadMountTable();
  return mounts && FindMount(*mounts, MountTablePath(folder)) != nullptr;
}

Status FlushMountedVolume(const fs::path& folder) {
  Result<MountEntry> mount = MountAt(folder);
  if (!mount) return Fail(mount.error());
  Status flushed = mount->fileSystem.starts_with("fuse")
                       ? SyncFuseVolume(folder, mount->source)
                       : SyncKernelFileSystem(folder, mount->source);
  if (!flushed)
    return Fail(fmt::format("failed to flush volume {}", mount->source), flushed.error());
  return Ok();
}

Status Unmount(const fs::path& folder) {
  if (!IsMountPoint(folder)) return Fail(fmt::format("no volume mounted at {}", folder.string()));
  return UnmountMountPoint(MountTablePath(folder), folder.string());
}

}  // namespace brevault::platform

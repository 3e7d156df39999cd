#include "usb/mount_folders.h"

#include <thread>

#include <fmt/format.h>

#include "common/log.h"
#include "platform/file_system.h"
#include "platform/volume_mounts.h"

namespace brevault::usb {

namespace {

void TakeDown(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  if (platform::IsMountPoint(folder)) {
    if (Status unmounted = platform::Unmount(folder); !unmounted) {
      LogLine(fmt::format("USB clean-up: keeping {}: {}", folder.string(),
                          unmounted.error().message()));
      return;
    }
  }
  if (platform::IsMountPoint(folder)) {
    LogLine(fmt::format("USB clean-up: keeping {}: still a mount point", folder.string()));
    return;
  }
  // Only an empty folder goes: the system refuses to remove a folder that is still a mount point,
  // whatever the mount table said, so a stick's contents are never reached from here.
  if (Status removed = platform::RemoveEntry(folder); !removed) {
    LogLine(fmt::format("USB clean-up: {}", removed.error().message()));
  }
}

// A volume answers for the folder, either at once or after a file was written through it.
bool VolumeAnswers(const std::filesystem::path& folder) {
  if (!platform::ListFolder(folder)) return false;
  if (platform::MountedVolume(folder)) return true;
  std::filesystem::path probe = folder / ".mount_test";
  if (platform::WriteFile(probe, "")) (void)platform::RemoveEntry(probe);
  return platform::MountedVolume(folder).has_value();
}

}  // namespace

Result<MountFolders> CreateMountFolders() {
  Result<std::filesystem::path> boot = platform::MakeTempDir({}, "brevault-usb-boot-");
  if (!boot) return Fail(boot.error());
  Result<std::filesystem::path> data = platform::MakeTempDir({}, "brevault-usb-data-");
  if (!data) {
    (void)platform::RemoveEntry(*boot);
    return Fail(data.error());
  }
  return MountFolders{*boot, *data};
}

void CleanUpMountFolders(const MountFolders& folders) {
  TakeDown(folders.boot);
  TakeDown(folders.data);
}

Status WaitForMountPath(const std::filesystem::path& folder, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (VolumeAnswers(folder)) return Ok();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string shown = folder.string();
  if (!shown.ends_with('/')) shown += '/';
  return Fail(fmt::format("timed out waiting for mount path {}", shown));
}

}  // namespace brevault::usb

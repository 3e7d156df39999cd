#include "usb/mount_folders.h"

#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "platform/current_process.h"
#include "platform/file_system.h"
#include "platform/leftovers.h"
#include "platform/volume_mounts.h"

namespace brevault::usb {

namespace {

constexpr std::string_view kFolderPrefix = "brevault-usb-";

struct TakenDown {
  bool unmounted = false;
  bool removed = false;
};

// What could not be done is logged under `logPrefix`.
TakenDown TakeDown(const std::filesystem::path& folder, std::string_view logPrefix) {
  TakenDown done;
  if (folder.empty()) return done;
  if (platform::IsMountPoint(folder)) {
    if (Status unmounted = platform::Unmount(folder); !unmounted) {
      LogLine(fmt::format("{}: keeping {}: {}", logPrefix, folder.string(),
                          unmounted.error().message()));
      return done;
    }
    done.unmounted = true;
  }
  if (platform::IsMountPoint(folder)) {
    LogLine(fmt::format("{}: keeping {}: still a mount point", logPrefix, folder.string()));
    return done;
  }
  // Only an empty folder goes: the system refuses to remove a folder that is still a mount point,
  // whatever the mount table said, so a stick's contents are never reached from here.
  if (Status removed = platform::RemoveEntry(folder); !removed) {
    LogLine(fmt::format("{}: {}", logPrefix, removed.error().message()));
    return done;
  }
  done.removed = true;
  return done;
}

void TakeDownLeftover(const std::filesystem::path& folder, long processId) {
  // Another user's name-alike (or a link) in the shared folder is never touched.
  if (!platform::IsOwnFolder(folder)) return;
  TakenDown done = TakeDown(folder, "Start-up clean-up");
  if (done.unmounted) {
    LogLine(fmt::format("Start-up clean-up: unmounted {} left by process {}", folder.string(),
                        processId));
  }
  if (done.removed) {
    LogLine(fmt::format("Start-up clean-up: removed {} left by process {}", folder.string(),
                        processId));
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
  // The process id tells a later start whether the folders' maker still runs.
  long self = platform::CurrentProcessId();
  Result<std::filesystem::path> boot =
      platform::MakeTempDir({}, fmt::format("{}{}-boot-", kFolderPrefix, self));
  if (!boot) return Fail(boot.error());
  Result<std::filesystem::path> data =
      platform::MakeTempDir({}, fmt::format("{}{}-data-", kFolderPrefix, self));
  if (!data) {
    (void)platform::RemoveEntry(*boot);
    return Fail(data.error());
  }
  return MountFolders{*boot, *data};
}

void CleanUpMountFolders(const MountFolders& folders) {
  TakeDown(folders.boot, "USB clean-up");
  TakeDown(folders.data, "USB clean-up");
}

std::optional<long> MountFolderProcess(std::string_view name) {
  if (!name.starts_with(kFolderPrefix)) return std::nullopt;
  name.remove_prefix(kFolderPrefix.size());
  size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view rest = name.substr(dash + 1);
  if (!rest.starts_with("boot-") && !rest.starts_with("data-")) return std::nullopt;
  return platform::ParseProcessId(name.substr(0, dash));
}

void CleanUpLeftoverMountFolders() {
  std::error_code error;
  std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error) return;
  // Names only: a folder whose FUSE daemon is gone cannot even be inspected.
  std::vector<std::filesystem::path> leftovers;
  for (std::filesystem::directory_iterator entry(temp, error), end; !error && entry != end;
       entry.increment(error)) {
    std::optional<long> maker = MountFolderProcess(entry->path().filename().string());
    if (maker && platform::MakerEnded(*maker)) leftovers.push_back(entry->path());
  }
  for (const std::filesystem::path& folder : leftovers) {
    TakeDownLeftover(folder, *MountFolderProcess(folder.filename().string()));
  }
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

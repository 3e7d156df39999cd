#include "platform/drive_letters.h"

#include <windows.h>
#include <winioctl.h>

#include <array>

#include "platform/windows/system_error.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace brevault::platform {

namespace {

// Extents enough for any volume a deployment meets; a volume on more is on no single disk.
constexpr size_t kMaxExtents = 16;

// Keeps the system from showing "no disk in the drive" boxes while an empty drive is asked.
class QuietDriveErrors {
 public:
  QuietDriveErrors() { SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_); }
  ~QuietDriveErrors() { SetThreadErrorMode(previous_, nullptr); }
  QuietDriveErrors(const QuietDriveErrors&) = delete;
  QuietDriveErrors& operator=(const QuietDriveErrors&) = delete;

 private:
  DWORD previous_ = 0;
};

std::string VolumeLabel(const std::wstring& root) {
  std::array<wchar_t, MAX_PATH + 1> label{};
  if (!GetVolumeInformationW(root.c_str(), label.data(), static_cast<DWORD>(label.size()), nullptr,
                             nullptr, nullptr, nullptr, 0)) {
    return "";
  }
  return windows::Narrow(label.data());
}

// The disk that holds all of the volume's extents; unset when the system does not say or the
// volume spans several disks.
std::optional<int> DiskNumberOf(wchar_t letter) {
  std::wstring device = std::wstring(L"\\\\.\\") + letter + L":";
  // No access rights are needed to ask for the extents, and none means no lock on the volume.
  windows::UniqueHandle volume(CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
  if (!volume.valid()) return std::nullopt;
  struct {
    VOLUME_DISK_EXTENTS head;
    DISK_EXTENT more[kMaxExtents - 1];
  } extents{};
  DWORD returned = 0;
  if (!DeviceIoControl(volume.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &extents,
                       sizeof extents, &returned, nullptr) ||
      extents.head.NumberOfDiskExtents == 0) {
    return std::nullopt;
  }
  const DISK_EXTENT* all = extents.head.Extents;
  DWORD disk = all[0].DiskNumber;
  for (DWORD i = 1; i < extents.head.NumberOfDiskExtents && i < kMaxExtents; ++i) {
    if (all[i].DiskNumber != disk) return std::nullopt;
  }
  return static_cast<int>(disk);
}

}  // namespace

Result<std::vector<LetterVolume>> ListLetterVolumes() {
  DWORD letters = GetLogicalDrives();
  if (letters == 0) return Fail(windows::LastError("list drive letters", ""));
  QuietDriveErrors quiet;
  std::vector<LetterVolume> volumes;
  for (int index = 0; index < 26; ++index) {
    if (!(letters & (1U << index))) continue;
    wchar_t letter = static_cast<wchar_t>(L'A' + index);
    std::wstring root = std::wstring(1, letter) + L":\\";
    UINT type = GetDriveTypeW(root.c_str());
    if (type == DRIVE_NO_ROOT_DIR) continue;
    LetterVolume volume;
    volume.letter = static_cast<char>('A' + index);
    volume.label = VolumeLabel(root);
    volume.root = std::filesystem::path(root);
    volume.removable = type == DRIVE_REMOVABLE;
    volume.diskNumber = DiskNumberOf(letter);
    volumes.push_back(std::move(volume));
  }
  return volumes;
}

}  // namespace brevault::platform

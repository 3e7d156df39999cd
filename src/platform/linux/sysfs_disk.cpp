/*
 * Builds a DiskHardware for one block device from sysfs attribute files. ReadSysfsDisk resolves
 * the block entry and the devices root to canonical paths and rejects virtual devices, non-disk
 * SCSI types and a missing or zero size. It then walks up from the resolved path to the nearest
 * USB device folder, which decides the bus and the first source of the serial. Unreadable optional
 * attributes become empty text or zero rather than failures.
 */
#include "platform/linux/sysfs_disk.h"

#include <algorithm>
#include <charconv>

#include "common/text.h"
#include "platform/file_system.h"
#include "platform/linux/vpd_pages.h"

namespace brevault::platform {

namespace fs = std::filesystem;

namespace {

// For example, a size of 1953525168 becomes 1953525168 × 512 = 1000204886016 bytes.
constexpr int64_t kSectorBytes = 512;  // sysfs sizes count 512-byte units whatever the medium
constexpr int64_t kScsiTypeDisk = 0;

// The bytes are kept raw, newline included, because the VPD pages are binary.
std::string ReadSysfsBytes(const fs::path& path) {
  Result<std::string> bytes = ReadFile(path);
  return bytes ? *bytes : std::string();
}

// Compares whole path components, so /sys/devices/virtual/block/loop0 lies below
// /sys/devices/virtual while /sys/devices/virtualx does not. Equal paths also count as below.
bool IsBelow(const fs::path& path, const fs::path& folder) {
  auto [folderEnd, pathAt] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folderEnd == folder.end();
}

bool IsUsbDeviceFolder(const fs::path& folder) {
  std::optional<std::string> uevent = ReadSysfsText(folder / "uevent");
  if (uevent) {
    for (const std::string& line : SplitLines(*uevent)) {
      if (line == "DEVTYPE=usb_device") return true;
    }
  }
  std::error_code error;
  return fs::exists(folder / "idVendor", error);
}

// The USB device the disk sits below (the nearest one up its device path), or empty.
fs::path UsbDeviceFolder(const fs::path& resolvedDisk, const fs::path& devicesRoot) {
  // The walk starts at the disk's parent, so the disk folder itself is never tested. It stops at
  // devicesRoot, which IsBelow alone would accept.
  for (fs::path folder = resolvedDisk.parent_path();
       IsBelow(folder, devicesRoot) && folder != devicesRoot; folder = folder.parent_path()) {
    if (IsUsbDeviceFolder(folder)) return folder;
  }
  return {};
}

std::string ReadSerial(const fs::path& usbDevice, const fs::path& scsiDevice) {
  if (!usbDevice.empty()) {
    std::string serial = PrintableAscii(ReadSysfsText(usbDevice / "serial").value_or(""));
    if (!serial.empty()) return serial;
  }
  // This fallback applies when there is no USB device or its serial is empty after PrintableAscii.
  return SerialFromVpdPage80(ReadSysfsBytes(scsiDevice / "vpd_pg80"));
}

DiskBus BusOf(const std::string& name, const fs::path& usbDevice) {
  if (!usbDevice.empty()) return DiskBus::kUsb;
  return name.starts_with("sd") ? DiskBus::kScsi : DiskBus::kOther;
}

}  // namespace

std::optional<std::string> ReadSysfsText(const fs::path& path) {
  Result<std::string> text = ReadFile(path);
  if (!text) return std::nullopt;
  // Only one trailing newline is removed.
  if (!text->empty() && text->back() == '\n') text->pop_back();
  return std::move(*text);
}

std::optional<int64_t> ReadSysfsNumber(const fs::path& path) {
  std::optional<std::string> text = ReadSysfsText(path);
  if (!text) return std::nullopt;
  std::string_view digits = TrimSpace(*text);
  int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Any character left after the digits, such as "12k", makes the value unset rather than 12.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<DiskHardware> ReadSysfsDisk(const fs::path& sysRoot, const std::string& name) {
  std::error_code diskError;
  std::error_code rootError;
  fs::path folder = sysRoot / "block" / name;
  fs::path resolved = fs::canonical(folder, diskError);
  fs::path devicesRoot = fs::canonical(sysRoot / "devices", rootError);
  // A path that cannot be resolved counts as not offered, just like one under the virtual devices
  // folder.
  if (diskError || rootError || IsBelow(resolved, devicesRoot / "virtual")) return std::nullopt;
  // SCSI devices give a numeric type: only disks (0) can be rewritten, never optical drives.
  fs::path device = folder / "device";
  std::optional<int64_t> scsiType = ReadSysfsNumber(device / "type");
  // A missing type file, as on a non-SCSI device, does not reject the disk.
  if (scsiType && *scsiType != kScsiTypeDisk) return std::nullopt;
  std::optional<int64_t> sectors = ReadSysfsNumber(folder / "size");
  if (!sectors || *sectors <= 0) return std::nullopt;

  fs::path usbDevice = UsbDeviceFolder(resolved, devicesRoot);
  DiskHardware disk;
  disk.device = "/dev/" + name;
  disk.bus = BusOf(name, usbDevice);
  disk.removableMedia = ReadSysfsNumber(folder / "removable").value_or(0) == 1;
  disk.vendor = ReadSysfsText(device / "vendor").value_or("");
  disk.product = ReadSysfsText(device / "model").value_or("");
  disk.serial = ReadSerial(usbDevice, device);
  disk.uniqueId = UniqueIdFromVpdPage83(ReadSysfsBytes(device / "vpd_pg83"));
  disk.sizeBytes = *sectors * kSectorBytes;
  // A kernel without diskseq gives 0.
  disk.diskSequence = ReadSysfsNumber(folder / "diskseq").value_or(0);
  return disk;
}

}  // namespace brevault::platform

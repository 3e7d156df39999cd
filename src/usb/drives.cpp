/*
 * Reads every disk through the platform layer and decides which ones a flash may use. The reading
 * passes the app's virtual USB folder and the data root as a protected path. ListUsbDrives keeps
 * the USB or removable disks and describes each under its "physicaldriveN" id. reidentifyDrive
 * reads again just before writing and accepts the disk only if its number, bus, size and identity
 * still match the selected record.
 */
#include "usb/drives.h"

#include <fmt/format.h>

#include "app/app.h"
#include "app/data_layout.h"
#include "platform/admin.h"

namespace brevault {
namespace usb {

namespace {

constexpr std::string_view kNoIdentity =
    "selected USB drive does not expose a unique hardware identifier or serial number; refusing "
    "to wipe it for safety";

}  // namespace

Result<std::vector<platform::DiskHardware>> ReadDisks(App& app) {
  platform::DiskListOptions options;
  options.virtualDir = app.usb.virtualUsbDir;
  options.protectedPaths = {DataRoot()};
  return platform::ListDisks(options);
}

Result<IdentifiedDrive> reidentifyDrive(App& app, const std::string& id,
                                        const USBDriveInfo& selected) {
  Result<int> number = ParseDiskId(id);
  if (!number) return Fail(number.error());
  // Checked before any disk is read, so a record with no identity is refused at once.
  if (!HasIdentity(selected)) return Fail(std::string(kNoIdentity));

  Result<std::vector<platform::DiskHardware>> disks = ReadDisks(app);
  if (!disks) return Fail(fmt::format("cannot open disk {}", *number), disks.error());
  const platform::DiskHardware* disk = nullptr;
  // The loop does not stop at the first match, so when numbers repeat the last one wins.
  for (const platform::DiskHardware& candidate : *disks) {
    if (candidate.number == *number) disk = &candidate;
  }
  if (!disk) return Fail(fmt::format("cannot open disk {}: no such disk", *number));
  if (!IsUsbOrRemovable(*disk)) {
    return Fail(fmt::format(
        "drive {} is no longer recognized as a USB or removable device - aborting", id));
  }

  // The fresh record keeps the id the caller asked for.
  IdentifiedDrive found{*number, DescribeDrive(*disk, id), *disk};
  // A selected size of zero or less is refused, and the size must match to the byte.
  if (selected.sizeBytes <= 0 || selected.sizeBytes != found.fresh.sizeBytes ||
      !SameIdentity(selected, found.fresh)) {
    return Fail(fmt::format(
        "the USB drive in {} is not the one you selected - aborting to prevent wiping the wrong "
        "device",
        disk->device));
  }
  return found;
}

}  // namespace usb

Result<std::vector<USBDriveInfo>> ListUsbDrives(App& app) {
  // Checked before any disk is read.
  if (!platform::isUserAnAdmin()) {
    return Fail("administrator privileges required to scan for USB drives");
  }
  Result<std::vector<platform::DiskHardware>> disks = usb::ReadDisks(app);
  if (!disks) return Fail("failed to list disks", disks.error());
  std::vector<USBDriveInfo> drives;
  for (const platform::DiskHardware& disk : *disks) {
    if (usb::IsUsbOrRemovable(disk))
      drives.push_back(usb::DescribeDrive(disk, usb::DriveId(disk.number)));
  }
  return drives;
}

}  // namespace brevault

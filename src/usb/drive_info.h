// The USB drive record the front end lists and sends back for a flash, and the identity rules
// that decide whether a freshly read drive is still the one the user picked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json.h"
#include "platform/disks.h"

namespace brevault {

struct USBDriveInfo {
  std::string id;      // "physicaldrive%d"
  std::string device;  // "/dev/sdb"; for a virtual drive its image file. Shown, never trusted.
  std::string name;
  std::string size;
  int64_t sizeBytes = 0;
  std::string uniqueId;
  std::string serial;
  std::string vendor;
  std::string product;
  std::string identityStrength;  // "strong", "medium" or "weak"
};

void to_json(Json& json, const USBDriveInfo& drive);
void from_json(const Json& json, USBDriveInfo& drive);

namespace usb {

// "physicaldrive%d".
std::string DriveId(int diskNumber);
// The disk number 0..15 of a drive id; the comparison ignores case.
Result<int> ParseDiskId(std::string_view id);

// Whether the disk is one a flash may offer: on the USB bus, or removable media on SCSI.
bool IsUsbOrRemovable(const platform::DiskHardware& disk);
// The record of a disk as listed, with the given id.
USBDriveInfo DescribeDrive(const platform::DiskHardware& disk, std::string id);

// A record with neither a unique id nor a serial has no identity and is never flashed.
bool HasIdentity(const USBDriveInfo& drive);
// By the selected record's unique id when it has one, else by its serial.
bool SameIdentity(const USBDriveInfo& selected, const USBDriveInfo& other);

}  // namespace usb
}  // namespace brevault

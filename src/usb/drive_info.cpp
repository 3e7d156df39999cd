/*
 * Converts USB drive records to and from JSON, builds and parses "physicaldriveN" ids, and turns a
 * disk's hardware reading into the record that is listed. The identity helpers decide whether a
 * record may be flashed at all, and whether two records describe the same drive. Both check the
 * unique id first and the serial second, the same order that sets identityStrength.
 */
#include "usb/drive_info.h"

#include <charconv>

#include <fmt/format.h>

#include "common/text.h"
#include "usb/size_format.h"

namespace brevault {

void to_json(Json& json, const USBDriveInfo& drive) {
  // Starts from an empty object, so every field is written, with sizeBytes as a number.
  json = Json::object();
  json["id"] = drive.id;
  json["device"] = drive.device;
  json["name"] = drive.name;
  json["size"] = drive.size;
  json["sizeBytes"] = drive.sizeBytes;
  json["uniqueId"] = drive.uniqueId;
  json["serial"] = drive.serial;
  json["vendor"] = drive.vendor;
  json["product"] = drive.product;
  json["identityStrength"] = drive.identityStrength;
}

void from_json(const Json& json, USBDriveInfo& drive) {
  RequireJsonObject(json);
  drive.id = StringField(json, "id");
  drive.device = StringField(json, "device");  // older front ends send records without it
  drive.name = StringField(json, "name");
  drive.size = StringField(json, "size");
  drive.sizeBytes = WholeNumberField(json, "sizeBytes");
  drive.uniqueId = StringField(json, "uniqueId");
  drive.serial = StringField(json, "serial");
  drive.vendor = StringField(json, "vendor");
  drive.product = StringField(json, "product");
  drive.identityStrength = StringField(json, "identityStrength");
}

namespace usb {

namespace {
constexpr std::string_view kIdPrefix = "physicaldrive";

std::string IdentityStrength(const USBDriveInfo& drive) {
  // Same order as SameIdentity: a unique id outranks a serial.
  if (!drive.uniqueId.empty()) return "strong";
  if (!drive.serial.empty()) return "medium";
  return "weak";
}
}  // namespace

std::string DriveId(int diskNumber) { return fmt::format("physicaldrive{}", diskNumber); }

// "PhysicalDrive2" is lowered to "physicaldrive2" and gives 2; "physicaldrive+3" gives 3 once the
// plus is dropped.
Result<int> ParseDiskId(std::string_view id) {
  std::string lowered = ToLowerAscii(id);
  if (!std::string_view(lowered).starts_with(kIdPrefix)) {
    // The message shows the id as it was given, not lowered.
    return Fail(fmt::format("invalid disk ID format: {} (expected physicaldriveN)", id));
  }
  std::string_view digits = std::string_view(lowered).substr(kIdPrefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  int number = -1;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Trailing characters, as in "physicaldrive2x", or no digits at all, fail the parse.
  bool parsed = !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
  // "physicaldrive-1" parses to -1 and is refused here, as is any number above
  // platform::kMaxDiskNumber.
  if (!parsed || number < 0 || number > platform::kMaxDiskNumber) {
    return Fail(fmt::format("invalid disk number in ID: {}", id));
  }
  return number;
}

bool IsUsbOrRemovable(const platform::DiskHardware& disk) {
  // A SCSI disk counts only with removable media; disks on any other bus never count.
  return disk.bus == platform::DiskBus::kUsb ||
         (disk.bus == platform::DiskBus::kScsi && disk.removableMedia);
}

USBDriveInfo DescribeDrive(const platform::DiskHardware& disk, std::string id) {
  USBDriveInfo drive;
  drive.id = std::move(id);
  drive.device = disk.device;
  // Vendor and product joined and trimmed; when both are empty the name falls back to the disk
  // number, as in "USB PhysicalDrive 3".
  drive.name = std::string(TrimSpace(disk.vendor + " " + disk.product));
  if (drive.name.empty()) drive.name = fmt::format("USB PhysicalDrive {}", disk.number);
  drive.size = FormatSize(disk.sizeBytes);
  drive.sizeBytes = disk.sizeBytes;
  drive.uniqueId = disk.uniqueId;
  drive.serial = disk.serial;
  drive.vendor = disk.vendor;
  drive.product = disk.product;
  drive.identityStrength = IdentityStrength(drive);
  return drive;
}

bool HasIdentity(const USBDriveInfo& drive) {
  return !drive.uniqueId.empty() || !drive.serial.empty();
}

bool SameIdentity(const USBDriveInfo& selected, const USBDriveInfo& other) {
  // When the selected record has a unique id, serials are never compared.
  if (!selected.uniqueId.empty()) return other.uniqueId == selected.uniqueId;
  // A selected record with neither value matches nothing. With serial "A" and no unique id, it
  // matches any record with serial "A".
  return !selected.serial.empty() && other.serial == selected.serial;
}

}  // namespace usb
}  // namespace brevault

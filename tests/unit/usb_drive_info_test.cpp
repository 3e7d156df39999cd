/*
 * Tests parsing physicaldriveN disk IDs, building the USBDriveInfo record shown for a disk, and
 * that record's JSON round trip. Other tests check which disks are offered and how two records are
 * judged to be the same drive. Stick builds the hardware description that DescribeDrive turns into
 * a record.
 */
#include <gtest/gtest.h>

#include "usb/drive_info.h"

namespace brevault::usb {
namespace {

TEST(UsbDiskId, ParsesTheDiskNumberAndRefusesTheRest) {
  struct Case {
    const char* id;
    int number;  // -1: refused
    const char* error;
  };
  // The prefix matches in any letter case and numbers 0 to 15 are accepted. A leading plus is
  // accepted, while a minus sign, a missing number or trailing text is refused. Other prefixes get
  // a format error.
  const Case cases[] = {
      {"physicaldrive2", 2, ""},
      {"PhysicalDrive2", 2, ""},
      {"physicaldrive0", 0, ""},
      {"physicaldrive15", 15, ""},
      {"physicaldrive+3", 3, ""},
      {"physicaldrive16", -1, "invalid disk number in ID: physicaldrive16"},
      {"physicaldrive", -1, "invalid disk number in ID: physicaldrive"},
      {"physicaldrive-1", -1, "invalid disk number in ID: physicaldrive-1"},
      {"physicaldrive2x", -1, "invalid disk number in ID: physicaldrive2x"},
      {"disk2", -1, "invalid disk ID format: disk2 (expected physicaldriveN)"},
  };
  for (const Case& c : cases) {
    Result<int> parsed = ParseDiskId(c.id);
    if (c.number >= 0) {
      ASSERT_TRUE(parsed) << c.id << ": " << parsed.error().message();
      EXPECT_EQ(*parsed, c.number) << c.id;
    } else {
      ASSERT_FALSE(parsed) << c.id;
      EXPECT_EQ(parsed.error().message(), c.error);
    }
  }
}

// Every stick is disk 3 at /dev/sdc on USB with 16LL << 30 = 17179869184 bytes; only the identity
// strings vary.
platform::DiskHardware Stick(std::string vendor, std::string product, std::string serial,
                             std::string uniqueId) {
  platform::DiskHardware disk;
  disk.number = 3;
  disk.device = "/dev/sdc";
  disk.bus = platform::DiskBus::kUsb;
  disk.vendor = std::move(vendor);
  disk.product = std::move(product);
  disk.serial = std::move(serial);
  disk.uniqueId = std::move(uniqueId);
  disk.sizeBytes = 16LL << 30;
  return disk;
}

TEST(UsbDriveRecord, NamesSizesAndIdentityStrength) {
  USBDriveInfo strong =
      DescribeDrive(Stick(" SanDisk ", "Ultra   ", "S1", "0080"), "physicaldrive3");
  // The name joins vendor and product with one space and trims only the ends: " SanDisk " + " " +
  // "Ultra   " gives "SanDisk  Ultra", with two inner spaces.
  EXPECT_EQ(strong.name, "SanDisk  Ultra");
  EXPECT_EQ(strong.vendor, " SanDisk ");  // kept as the device reports it
  EXPECT_EQ(strong.size, "16 GB");
  // A serial plus a unique id gives "strong" and a serial alone gives "medium". Blank strings give
  // "weak", and then the name falls back to the disk number.
  EXPECT_EQ(strong.identityStrength, "strong");
  EXPECT_EQ(DescribeDrive(Stick("A", "B", "S1", ""), "x").identityStrength, "medium");
  USBDriveInfo weak = DescribeDrive(Stick("", " ", "", ""), "physicaldrive3");
  EXPECT_EQ(weak.identityStrength, "weak");
  EXPECT_EQ(weak.name, "USB PhysicalDrive 3");
  EXPECT_FALSE(HasIdentity(weak));

  Json json = strong;
  // sizeBytes is written as a number next to the display size, and vendor and product keep their
  // original spaces.
  EXPECT_EQ(json.dump(),
            R"({"id":"physicaldrive3","device":"/dev/sdc","name":"SanDisk  Ultra","size":"16 GB",)"
            R"("sizeBytes":17179869184,"uniqueId":"0080","serial":"S1","vendor":" SanDisk ",)"
            R"("product":"Ultra   ","identityStrength":"strong"})");
  EXPECT_EQ(json.get<USBDriveInfo>().sizeBytes, strong.sizeBytes);
}

// The front end sends the listed record back for a flash; one from before the device was listed
// sends it without. The device is shown only: a stick that moved to another node is the same.
TEST(UsbDriveRecord, RoundTripsWithAndWithoutTheDevice) {
  platform::DiskHardware image = Stick("Brevault", "Virtual Stick", "", "e2e1");
  image.device = "/tmp/usb/stick.img";
  image.isVirtual = true;
  // The same checks run for a real stick and for a virtual image file.
  for (const platform::DiskHardware& disk : {Stick("SanDisk", "Ultra", "S1", ""), image}) {
    SCOPED_TRACE(disk.device);
    USBDriveInfo listed = DescribeDrive(disk, "physicaldrive3");
    EXPECT_EQ(listed.device, disk.device);
    Json json = listed;
    EXPECT_EQ(Json(json.get<USBDriveInfo>()), json);

    // A record without "device" reads back with an empty device and every other field intact, and
    // it matches the listed record in both directions, so the device takes no part in identity.
    json.erase("device");
    USBDriveInfo older = json.get<USBDriveInfo>();
    EXPECT_EQ(older.device, "");
    Json withoutDevice = older;
    withoutDevice.erase("device");
    EXPECT_EQ(withoutDevice, json);  // every other field came through
    EXPECT_TRUE(SameIdentity(older, listed));
    EXPECT_TRUE(SameIdentity(listed, older));
  }
  Json nullDevice = DescribeDrive(Stick("A", "B", "S1", ""), "physicaldrive3");
  // A null device reads as empty, the same as an absent one.
  nullDevice["device"] = nullptr;
  EXPECT_EQ(nullDevice.get<USBDriveInfo>().device, "");
}

TEST(UsbDriveRecord, OnlyUsbOrRemovableScsiDisksAreOffered) {
  platform::DiskHardware disk;
  disk.bus = platform::DiskBus::kUsb;
  // A USB bus is enough. SCSI counts only with removable media, and another bus never counts, even
  // with removable media.
  EXPECT_TRUE(IsUsbOrRemovable(disk));
  disk.bus = platform::DiskBus::kScsi;
  EXPECT_FALSE(IsUsbOrRemovable(disk));  // an internal SATA disk
  disk.removableMedia = true;
  EXPECT_TRUE(IsUsbOrRemovable(disk));  // a card reader
  disk.bus = platform::DiskBus::kOther;
  EXPECT_FALSE(IsUsbOrRemovable(disk));
}

TEST(UsbDriveIdentity, UniqueIdFirstThenSerial) {
  auto record = [](std::string serial, std::string uniqueId) {
    USBDriveInfo drive;
    drive.serial = std::move(serial);
    drive.uniqueId = std::move(uniqueId);
    return drive;
  };
  // The selected record's unique id decides alone.
  EXPECT_TRUE(SameIdentity(record("S1", "aa"), record("S2", "aa")));
  EXPECT_FALSE(SameIdentity(record("S1", "aa"), record("S1", "bb")));
  EXPECT_FALSE(SameIdentity(record("S1", "aa"), record("S1", "")));
  // Without one, serials compare, even when the fresh reading has a unique id now.
  EXPECT_TRUE(SameIdentity(record("S1", ""), record("S1", "cc")));
  // Serials are compared case-sensitively.
  EXPECT_FALSE(SameIdentity(record("S1", ""), record("s1", "")));
  // No identity matches nothing, not even another drive without one.
  EXPECT_FALSE(SameIdentity(record("", ""), record("", "")));
}

}  // namespace
}  // namespace brevault::usb

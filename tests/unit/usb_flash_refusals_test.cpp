// Every refusal of a flash comes before the disk is touched: the virtual stick's image is bit for
// bit what it was, and the locks are free again afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "app/app.h"
#include "library/templates.h"
#include "platform/admin.h"
#include "software/software_files_lock.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"
#include "support/virtual_usb.h"
#include "unit/usb_flash_setting.h"
#include "usb/drives.h"
#include "usb/flash.h"
#include "usb/verify.h"

namespace brevault {
namespace {

using testing::AddVirtualStick;
using testing::FlashSetting;
using ::testing::HasSubstr;
using testing::SparseChecksum;
using testing::VirtualStick;
using testing::WriteText;

class UsbFlashRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saveAdmin_ = platform::isUserAnAdmin;
    platform::isUserAnAdmin = [] { return true; };
  }
  void TearDown() override { platform::isUserAnAdmin = saveAdmin_; }

  std::function<bool()> saveAdmin_;
};

TEST_F(UsbFlashRefusalTest, RefusesBeforeTheDiskIsTouched) {
  struct Case {
    const char* name;
    // Changes the world (or the record the front end sends) after the listing.
    std::function<void(FlashSetting&, USBDriveInfo&)> arrange;
    std::vector<std::string> templates;
    const char* error;
  };
  auto describe = [](FlashSetting& s, Json description) {
    description["image"] = "stick.img";
    WriteText(s.usbDir() / "stick.json", description.dump());
  };
  const Case cases[] = {
      {"serial changed after listing",
       [&](FlashSetting& s, USBDriveInfo&) {
         describe(s, {{"serial", "BV0002"}});
       },
       {"Office"},
       "drive verification failed: the USB drive in "},
      {"unique id changed after listing",
       [&](FlashSetting& s, USBDriveInfo& drive) {
         drive.uniqueId = "0123";
         describe(s, {{"serial", "BV0001"}, {"uniqueId", "4567"}});
       },
       {"Office"},
       "is not the one you selected - aborting to prevent wiping the wrong device"},
      {"size changed after listing",
       [](FlashSetting&, USBDriveInfo& drive) { drive.sizeBytes += 512; },
       {"Office"},
       "is not the one you selected"},
      {"another stick with the same identity",
       [](FlashSetting& s, USBDriveInfo&) {
         AddVirtualStick(s.usbDir(), {.file = "twin", .sizeBytes = 1 << 20});
       },
       {"Office"},
       "selected USB drive identity is shared by another connected drive"},
      {"drive of exactly 2048 MiB",
       [](FlashSetting& s, USBDriveInfo& drive) {
         s.image = AddVirtualStick(s.usbDir(), {.sizeBytes = 2048LL << 20});
         drive.sizeBytes = 2048LL << 20;
       },
       {"Office"},
       "selected drive is too small: it must have more than 2048 MB of storage"},
      {"drive of 2049 MiB: no room for the data partition",
       [](FlashSetting& s, USBDriveInfo& drive) {
         s.image = AddVirtualStick(s.usbDir(), {.sizeBytes = 2049LL << 20});
         drive.sizeBytes = 2049LL << 20;
       },
       {"Office"},
       "flash payload does not fit the drive: selected drive is too small for this flash: after "
       "the 2048 MB boot partition its data partition would hold 0 MB, and the deployment files "
       "need 65 MB"},
      {"install.wim larger than the data partition",
       [](FlashSetting& s, USBDriveInfo&) {
         std::filesystem::resize_file(s.home.root() / "iso" / "sources" / "install.wim",
                                      1000LL << 20);
       },
       {"Office"},
       "its data partition would hold 1023 MB, and the deployment files need 1065 MB"},
      {"boot.wim beyond FAT32's file size",
       [](FlashSetting& s, USBDriveInfo&) {
         std::filesystem::resize_file(s.home.root() / "iso" / "sources" / "boot.wim", 4LL << 30);
       },
       {"Office"},
       "a boot file of 4096 MB does not fit the FAT32 boot partition"},
      {"boot files larger than the boot partition",
       [](FlashSetting& s, USBDriveInfo&) {
         std::filesystem::resize_file(s.home.root() / "iso" / "sources" / "boot.wim", 2040LL << 20);
       },
       {"Office"},
       "the boot files need 2057 MB, more than the 2048 MB boot partition holds"},
      {"weak identity",
       [](FlashSetting&, USBDriveInfo& drive) { drive.serial.clear(); },
       {"Office"},
       "does not expose a unique hardware identifier or serial number"},
      {"id that names no listed drive",
       [](FlashSetting&, USBDriveInfo& drive) {
         drive.id = "physicaldrive7";
         drive.serial = "UNPLUGGED";
       },
       {"Office"},
       "drive verification failed: cannot open disk 7: no such disk"},
      {"missing workspace file",
       [](FlashSetting& s, USBDriveInfo&) {
         std::filesystem::remove(s.home.root() / "iso" / "bootmgr");
       },
       {"Office"},
       "flash payload validation failed: the prepared Windows image is incomplete: bootmgr is "
       "missing"},
      {"template twice",
       nullptr,
       {"Office", "Lab", "office"},
       "flash payload validation failed: deployment template \"office\" was selected more than "
       "once"},
      {"template named NUL",
       nullptr,
       {"NUL"},
       "flash payload validation failed: deployment template name \"NUL\" is invalid"},
      {"no template",
       nullptr,
       {},
       "flash payload validation failed: at least one deployment template must be selected"},
      {"edition export running",
       [](FlashSetting& s, USBDriveInfo&) {
         s.editionExport = testing::HoldRun(s.app.image.selectWim);
       },
       {"Office"},
       "A Windows edition is being applied in Setup. USB flashing can't start until it "
       "completes."},
      {"software download running",
       [](FlashSetting& s, USBDriveInfo&) {
         s.softwareWriter = LockSoftwareFilesForWriting().value_or(nullptr);
         ASSERT_TRUE(s.softwareWriter);
       },
       {"Office"},
       "A software download or removal is running. USB flashing can't start until it "
       "completes."},
      {"link inside Softwares",
       [](FlashSetting& s, USBDriveInfo&) {
         std::filesystem::create_directories(s.home.root() / "Softwares" / "app");
         std::filesystem::create_symlink("/etc/shadow",
                                         s.home.root() / "Softwares" / "app" / "shadow");
       },
       {"Office"},
       "symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlashSetting s;
    Result<std::vector<USBDriveInfo>> listed = ListUsbDrives(s.app);
    ASSERT_TRUE(listed && listed->size() == 1);
    USBDriveInfo drive = listed->front();
    if (c.arrange) c.arrange(s, drive);
    std::string before = SparseChecksum(s.image);

    Status flashed = FlashUSB(s.app, drive, c.templates);
    ASSERT_FALSE(flashed);
    EXPECT_THAT(flashed.error().message(), HasSubstr(c.error));
    // The command line exits with 3 for these, not 1 as after a failure on a wiped stick.
    EXPECT_TRUE(IsRefusal(flashed.error()));
    EXPECT_EQ(SparseChecksum(s.image), before);
    // Every lock is free again: a template change goes through.
    EXPECT_FALSE(s.app.flashInProgress);
    EXPECT_TRUE(CreateTemplate(s.app, "After", std::nullopt, {}, true));
  }
}

TEST_F(UsbFlashRefusalTest, ListsOnlyTheVirtualSticksWithTheirIdentity) {
  FlashSetting s;
  AddVirtualStick(s.usbDir(), {.file = "weak", .vendor = "", .product = "", .serial = ""});
  Result<std::vector<USBDriveInfo>> listed = ListUsbDrives(s.app);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, "physicaldrive0");
  EXPECT_EQ((*listed)[0].name, "Brevault Virtual Stick");
  EXPECT_EQ((*listed)[0].size, "3 GB");
  EXPECT_EQ((*listed)[0].identityStrength, "medium");
  EXPECT_EQ((*listed)[1].name, "USB PhysicalDrive 1");
  EXPECT_EQ((*listed)[1].identityStrength, "weak");

  platform::isUserAnAdmin = [] { return false; };
  Result<std::vector<USBDriveInfo>> refused = ListUsbDrives(s.app);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "administrator privileges required to scan for USB drives");
  Status flash = FlashUSB(s.app, (*listed)[0], {"Office"});
  ASSERT_FALSE(flash);
  EXPECT_EQ(flash.error().message(), "administrator privileges required to flash a USB drive");
}

// A read-back refuses before it opens the stick, and every lock is free again afterwards.
TEST_F(UsbFlashRefusalTest, ReadBackRefusesBeforeTheStickIsOpened) {
  struct Case {
    const char* name;
    std::function<void(FlashSetting&, USBDriveInfo&)> arrange;
    const char* error;
  };
  const Case cases[] = {
      {"not an administrator",
       [](FlashSetting&, USBDriveInfo&) { platform::isUserAnAdmin = [] { return false; }; },
       "administrator privileges required to verify a USB drive"},
      {"weak identity", [](FlashSetting&, USBDriveInfo& drive) { drive.serial.clear(); },
       "refusing to read it back"},
      {"another stick", [](FlashSetting&, USBDriveInfo& drive) { drive.serial = "BV0002"; },
       "drive verification failed: the USB drive in "},
      {"missing workspace file",
       [](FlashSetting& s, USBDriveInfo&) {
         std::filesystem::remove(s.home.root() / "iso" / "bootmgr");
       },
       "verification payload check failed: the prepared Windows image is incomplete"},
      {"edition export running",
       [](FlashSetting& s, USBDriveInfo&) {
         s.editionExport = testing::HoldRun(s.app.image.selectWim);
       },
       "A Windows edition is being applied in Setup. USB verification can't start until it "
       "completes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlashSetting s;
    Result<std::vector<USBDriveInfo>> listed = ListUsbDrives(s.app);
    ASSERT_TRUE(listed && listed->size() == 1);
    USBDriveInfo drive = listed->front();
    c.arrange(s, drive);
    std::string before = SparseChecksum(s.image);
    Result<VerifyResult> verified = VerifyUSB(s.app, drive, {"Office"});
    platform::isUserAnAdmin = [] { return true; };
    ASSERT_FALSE(verified);
    EXPECT_THAT(verified.error().message(), HasSubstr(c.error));
    EXPECT_EQ(SparseChecksum(s.image), before);
    EXPECT_TRUE(CreateTemplate(s.app, "After", std::nullopt, {}, true));
  }
}

// A flash or an update injection holds the media; a read-back of it waits for neither.
TEST_F(UsbFlashRefusalTest, ReadBackIsRefusedWhileTheMediaIsInUse) {
  FlashSetting s;
  Result<std::vector<USBDriveInfo>> listed = ListUsbDrives(s.app);
  ASSERT_TRUE(listed && listed->size() == 1);
  testing::LockHolder flash(s.app.flashMsuMu);
  Result<VerifyResult> verified = VerifyUSB(s.app, listed->front(), {"Office"});
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().message(), "USB flash is already in progress");
}

}  // namespace
}  // namespace brevault

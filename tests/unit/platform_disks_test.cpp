/*
 * Tests disk discovery on Linux against fake sysfs and proc trees built in temporary folders, and
 * the parsers it relies on: kernel name order, partition names, SCSI VPD pages, mountinfo and
 * swaps. FakeSysfs lays out device folders with the links the kernel makes. Number ties a real
 * file system's device number to a fake partition, so paths in the test folder map to chosen
 * disks. PlatformDiskListingTest builds one machine per test and calls ListDisks with its sys and
 * proc roots. The last tests list virtual drives from JSON descriptions and check the real
 * machine's listing.
 */
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/disks.h"
#include "platform/linux/block_names.h"
#include "platform/linux/in_use_disks.h"
#include "platform/linux/mount_table.h"
#include "platform/linux/vpd_pages.h"
#include "support/disk_snapshot.h"
#include "support/temp_dir.h"

namespace brevault::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteText;

// A sysfs tree as the kernel lays it out: devices under devices/, links to them from block/,
// class/block/ and dev/block/.
class FakeSysfs {
 public:
  explicit FakeSysfs(fs::path root) : root_(std::move(root)) {}
  const fs::path& root() const { return root_; }

  // A whole disk at `<parent>/block/<name>` with `device` linked to `parent`.
  fs::path AddDisk(const std::string& parent, const std::string& name, int64_t sectors,
                   bool removable) {
    fs::path folder = root_ / "devices" / parent / "block" / name;
    // Size is in 512-byte sectors, as the listing test's sizeBytes checks show.
    Write(folder / "size", std::to_string(sectors) + "\n");
    Write(folder / "removable", removable ? "1\n" : "0\n");
    // "../.." from <parent>/block/<name> leads back to <parent>, so files written under "device"
    // land in the device folder.
    fs::create_directory_symlink("../..", folder / "device");
    Link(root_ / "block" / name, folder);
    Link(root_ / "class" / "block" / name, folder);
    return folder;
  }
  // A virtual device (loop, dm, md) at devices/virtual/block/<name>.
  fs::path AddVirtual(const std::string& name) {
    // Virtual devices get a size but no device link and no removable flag.
    fs::path folder = root_ / "devices" / "virtual" / "block" / name;
    Write(folder / "size", "2048\n");
    Link(root_ / "block" / name, folder);
    Link(root_ / "class" / "block" / name, folder);
    return folder;
  }
  fs::path AddPartition(const fs::path& disk, const std::string& name) {
    fs::path folder = disk / name;
    // Partitions live inside their disk's folder and are linked only from class/block, since
    // block/ lists whole disks.
    Write(folder / "partition", "1\n");
    Link(root_ / "class" / "block" / name, folder);
    return folder;
  }
  // `holder` (dm, md) is stacked on `slave`.
  void Stack(const std::string& holder, const std::string& slave) {
    // Both names must already be added. canonical turns their class/block links into the real
    // folders, so the slaves link points at the device folder itself.
    fs::path holderFolder = fs::canonical(root_ / "class" / "block" / holder);
    Link(holderFolder / "slaves" / slave, fs::canonical(root_ / "class" / "block" / slave));
  }
  void Number(dev_t device, const fs::path& folder) {
    // The old entry is removed first because two real paths can share a device number, and a
    // second Number call for it would otherwise fail to create the link.
    fs::path link = root_ / "dev" / "block" / fmt::format("{}:{}", major(device), minor(device));
    fs::remove(link);
    Link(link, folder);
  }
  void Write(const fs::path& path, const std::string& text) { WriteText(path, text); }

 private:
  static void Link(const fs::path& link, const fs::path& target) {
    fs::create_directories(link.parent_path());
    // Links are relative, as sysfs's own links are.
    fs::create_directory_symlink(fs::relative(target, link.parent_path()), link);
  }
  fs::path root_;
};

// On a failed stat the test fails and the zeroed st_dev is returned.
dev_t DeviceOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_dev;
}

// Each int becomes one byte, so values up to 0xFF can build binary VPD pages.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

TEST(PlatformDiskNamesTest, KernelNamesSortStably) {
  std::vector<std::string> names = {"sdaa", "nvme10n1", "sdb", "sda", "nvme2n1", "sdz", "mmcblk1"};
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return KernelNameLess(a, b); });
  // Letter runs shorter first: "sd" + one letter comes before "nvme", "sd" + two letters after.
  EXPECT_EQ(names, (std::vector<std::string>{"sda", "sdb", "sdz", "nvme2n1", "nvme10n1", "sdaa",
                                             "mmcblk1"}));
  // The order is strict, so equal names compare false, as std::sort requires.
  EXPECT_FALSE(KernelNameLess("sda", "sda"));
}

TEST(PlatformDiskNamesTest, PartitionNamesFollowTheKernel) {
  struct Case {
    std::string disk, partition, pattern;
  };
  // Names ending in a digit take "p" before the partition number; sdb does not.
  for (const Case& c : std::vector<Case>{{"sdb", "sdb2", "sdb[0-9]*"},
                                         {"loop0", "loop0p2", "loop0p[0-9]*"},
                                         {"nvme0n1", "nvme0n1p2", "nvme0n1p[0-9]*"},
                                         {"mmcblk0", "mmcblk0p2", "mmcblk0p[0-9]*"}}) {
    EXPECT_EQ(PartitionName(c.disk, 2), c.partition);
    EXPECT_EQ(PartitionNamePattern(c.disk), c.pattern);
  }
}

TEST(PlatformDiskVpdTest, SerialPageGivesPrintableSerial) {
  struct Case {
    std::string page, serial;
  };
  // Byte 1 is the page code, bytes 2-3 the length, and the serial follows. In the first case
  // length 5 covers A, B, 0x01, C, D, and the unprintable byte is dropped.
  for (const Case& c : std::vector<Case>{
           {Bytes({0, 0x80, 0, 5, 'A', 'B', 0x01, 'C', 'D'}), "ABCD"},
           {Bytes({0, 0x80, 0, 2, 'A', 'B', 'X', 'Y'}), "AB"},  // bytes past the length ignored
           {Bytes({0, 0x80, 0, 6, 'A', 'B'}), ""},              // cut short
           {Bytes({0, 0x83, 0, 2, 'A', 'B'}), ""},              // another page
           {Bytes({0, 0x80}), ""},
       }) {
    EXPECT_EQ(SerialFromVpdPage80(c.page), c.serial);
  }
}

TEST(PlatformDiskVpdTest, IdentificationPageIsHexOfTheWholePage) {
  struct Case {
    std::string page, id;
  };
  // The id is the hex of the 4-byte header plus the length it declares: 4 + 8 bytes give 24
  // digits, and the 0xEE past a length of 2 is left out.
  for (const Case& c : std::vector<Case>{
           {Bytes({0, 0x83, 0, 8, 1, 3, 0, 4, 0x5A, 0xB0, 0x0C, 0xFF}), "00830008010300045ab00cff"},
           {Bytes({0, 0x83, 0, 2, 0xAB, 0xCD, 0xEE}), "00830002abcd"},
           {Bytes({0, 0x83, 0, 0}), ""},        // no descriptor
           {Bytes({0, 0x83, 0, 9, 1, 2}), ""},  // cut short
           {Bytes({0, 0x80, 0, 2, 1, 2}), ""},  // another page
       }) {
    EXPECT_EQ(UniqueIdFromVpdPage83(c.page), c.id);
  }
}

TEST(PlatformDiskTablesTest, MountInfoLinesParseWithEscapes) {
  // Optional fields such as shared:1 master:2 vary in number, so type and source are read after
  // the "-" separator. \040 stands for a space in the mount point, and the unparsable line is
  // skipped.
  std::vector<MountEntry> mounts = ParseMountInfo(
      "36 35 8:17 / /media/user/MY\\040STICK rw,nosuid shared:1 master:2 - vfat /dev/sdb1 rw\n"
      "37 35 259:1 / /mnt/data rw - fuseblk /dev/loop0p2 rw,allow_other\n"
      "garbage line\n"
      "38 35 0:40 / /mnt/x rw - fuse.fusefat fusefat rw\n");
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[0].major, 8u);
  EXPECT_EQ(mounts[0].minor, 17u);
  EXPECT_EQ(mounts[0].mountPoint, "/media/user/MY STICK");
  EXPECT_EQ(mounts[0].fileSystem, "vfat");
  EXPECT_EQ(mounts[0].source, "/dev/sdb1");
  EXPECT_EQ(mounts[1].source, "/dev/loop0p2");
  // A trailing slash on the path still finds /mnt/data. None of the entries is /mnt, and for it
  // null comes back.
  EXPECT_EQ(FindMount(mounts, "/mnt/data/"), &mounts[1]);
  EXPECT_EQ(FindMount(mounts, "/mnt"), nullptr);
}

TEST(PlatformDiskTablesTest, SwapsListPartitionsAndFiles) {
  // The header line is skipped, "partition" in the type column sets isPartition, and \040 is
  // unescaped as in mountinfo.
  std::vector<SwapArea> swaps = ParseSwaps(
      "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
      "/dev/nvme0n1p3                          partition\t8388604\t\t0\t\t-2\n"
      "/var/swap\\040file                       file\t\t1048572\t\t0\t\t-3\n");
  ASSERT_EQ(swaps.size(), 2u);
  EXPECT_EQ(swaps[0].path, "/dev/nvme0n1p3");
  EXPECT_TRUE(swaps[0].isPartition);
  EXPECT_EQ(swaps[1].path, "/var/swap file");
  EXPECT_FALSE(swaps[1].isPartition);
}

TEST(PlatformDiskInUseTest, DisksBelowLookThroughPartitionsAndStacks) {
  TempDir dir;
  FakeSysfs sys(dir.path());
  fs::path sda = sys.AddDisk("pci0/ata1/0:0:0:0", "sda", 1000, false);
  fs::path sdb = sys.AddDisk("pci0/ata2/1:0:0:0", "sdb", 1000, false);
  fs::path sdc = sys.AddDisk("pci0/ata3/2:0:0:0", "sdc", 1000, false);
  sys.AddPartition(sda, "sda2");
  sys.AddPartition(sdb, "sdb1");
  sys.AddPartition(sdc, "sdc1");
  // dm-0 spans sda2 and sdb1; dm-1 sits on md0, which sits on sdc1.
  sys.AddVirtual("dm-0");  // LVM over two disks
  sys.Stack("dm-0", "sda2");
  sys.Stack("dm-0", "sdb1");
  sys.AddVirtual("md0");  // RAID on a partition, encrypted on top
  sys.Stack("md0", "sdc1");
  sys.AddVirtual("dm-1");
  sys.Stack("dm-1", "md0");

  struct Case {
    std::string name;
    std::set<std::string> disks;
  };
  // DisksBelow follows slaves links down and goes from a partition to its disk; a whole disk gives
  // itself.
  for (const Case& c : std::vector<Case>{
           {"sda2", {"sda"}}, {"sdc", {"sdc"}}, {"dm-0", {"sda", "sdb"}}, {"dm-1", {"sdc"}}}) {
    EXPECT_EQ(DisksBelow(sys.root(), c.name), c.disks) << c.name;
  }
}

TEST(PlatformDiskInUseTest, SwapAreasAndHeldPathsMarkTheirDisks) {
  TempDir dir;
  FakeSysfs sys(dir.path() / "sys");
  fs::path sda = sys.AddDisk("pci0/ata1/0:0:0:0", "sda", 1000, false);
  fs::path nvme = sys.AddDisk("pci0/nvme/nvme0", "nvme0n1", 1000, false);
  sys.AddDisk("pci0/ata2/1:0:0:0", "sdb", 1000, false);
  sys.AddPartition(nvme, "nvme0n1p3");
  // The folder below stands for a file system on sda1.
  fs::path held = dir.path() / "home";
  fs::create_directories(held);
  // Every path on the real file system holding the held folder now maps to sda1, and so to sda.
  sys.Number(DeviceOf(held), sys.AddPartition(sda, "sda1"));

  struct Case {
    std::string label;
    std::vector<SwapArea> swaps;
    std::vector<fs::path> held;
    std::set<std::string> disks;
  };
  // Neither the swap file nor the path under Brevault exists, yet both land on sda through the
  // folder that does; the swap partition is found by its /dev name.
  for (const Case& c : std::vector<Case>{
           {"nothing", {}, {}, {}},
           {"swap partition", {{"/dev/nvme0n1p3", true}}, {}, {"nvme0n1"}},
           {"swap file", {{(held / "swapfile").string(), false}}, {}, {"sda"}},
           {"held path", {}, {held}, {"sda"}},
           {"path not created yet", {}, {held / "Brevault" / "x"}, {"sda"}},
       }) {
    // With no mount entries, only the swaps and held paths can mark disks here.
    InUseTables tables{sys.root(), {}, c.swaps};
    EXPECT_EQ(DisksInUse(tables, c.held), c.disks) << c.label;
  }
}

// A machine with a SATA system disk, a USB stick, a USB optical drive, a removable SCSI card
// reader, an NVMe disk and a loop device.
class PlatformDiskListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hub and the folders written below it make the stick and DVD USB devices; the card
    // reader's path has none of them and comes out as SCSI.
    const std::string usb = "pci0/0000:00:14.0/usb1";
    sys_.Write(sys_.root() / "devices" / usb / "uevent", "DEVTYPE=usb_device\n");
    sys_.Write(sys_.root() / "devices" / usb / "idVendor", "1d6b\n");

    fs::path sata = sys_.AddDisk("pci0/ata1/host0/target0:0:0/0:0:0:0", "sda", 1000215216, false);
    sys_.Write(sata / "device" / "type", "0\n");
    sys_.Write(sata / "device" / "vendor", "ATA     \n");
    sys_.Write(sata / "device" / "model", "Samsung SSD 870 \n");
    // Page 80 gives serial S123, and page 83 gives the uniqueId checked below.
    sys_.Write(sata / "device" / "vpd_pg80", Bytes({0, 0x80, 0, 4, 'S', '1', '2', '3'}));
    sys_.Write(sata / "device" / "vpd_pg83", Bytes({0, 0x83, 0, 4, 1, 3, 0, 0}));
    systemPartition_ = sys_.AddPartition(sata, "sda1");

    const std::string stickUsb = usb + "/1-2";
    sys_.Write(sys_.root() / "devices" / stickUsb / "uevent", "MAJOR=189\nDEVTYPE=usb_device\n");
    // The string is split so \x01 does not swallow the hex digits after it; the listed serial
    // drops that unprintable byte.
    sys_.Write(sys_.root() / "devices" / stickUsb / "serial",
               "4C53\x01"
               "0001\n");
    fs::path stick =
        sys_.AddDisk(stickUsb + "/1-2:1.0/host6/target6:0:0/6:0:0:0", "sdb", 60063744, true);
    sys_.Write(stick / "device" / "type", "0\n");
    sys_.Write(stick / "device" / "vendor", "SanDisk \n");
    sys_.Write(stick / "device" / "model", "Cruzer Blade    \n");
    sys_.Write(stick / "diskseq", "57\n");

    const std::string dvdUsb = usb + "/1-3";
    sys_.Write(sys_.root() / "devices" / dvdUsb / "idVendor", "13fd\n");
    fs::path dvd = sys_.AddDisk(dvdUsb + "/1-3:1.0/host7/target7:0:0/7:0:0:0", "sr0", 9000, true);
    // Type 5, where the disks write 0; sr0 is left out of the listing.
    sys_.Write(dvd / "device" / "type", "5\n");

    fs::path reader =
        sys_.AddDisk("pci0/0000:02:00.0/host3/target3:0:0/3:0:0:0", "sdc", 31116288, true);
    sys_.Write(reader / "device" / "type", "0\n");

    fs::path nvme = sys_.AddDisk("pci0/0000:3d:00.0/nvme/nvme0", "nvme0n1", 2000409264, false);
    swapPartition_ = sys_.AddPartition(nvme, "nvme0n1p3");

    // loop0 lives under devices/virtual and is never listed.
    sys_.AddVirtual("loop0");

    // The only mount is a root on 254:0 with no dev/block link, so by default no fake disk holds
    // the system.
    WriteText(proc_ / "self" / "mountinfo", "22 1 254:0 / / rw - ext4 /dev/brevault-none rw\n");
  }

  // A failure is recorded in the test and yields an empty list, so the comparisons after it fail
  // too.
  std::vector<DiskHardware> List(std::vector<fs::path> protectedPaths = {}) {
    Result<std::vector<DiskHardware>> disks = ListDisks(
        {.protectedPaths = std::move(protectedPaths), .sysRoot = sys_.root(), .procRoot = proc_});
    EXPECT_TRUE(disks) << disks.error().message();
    return disks ? *disks : std::vector<DiskHardware>{};
  }

  static std::vector<std::string> Names(const std::vector<DiskHardware>& disks) {
    std::vector<std::string> names;
    for (const DiskHardware& disk : disks) {
      // device=number puts order and numbering into one comparison.
      names.push_back(fmt::format("{}={}", disk.device, disk.number));
    }
    return names;
  }

  TempDir dir_;
  FakeSysfs sys_{dir_.path() / "sys"};
  fs::path proc_ = dir_.path() / "proc";
  fs::path systemPartition_;
  fs::path swapPartition_;
};

TEST_F(PlatformDiskListingTest, DescribesEachKindOfDisk) {
  std::vector<DiskHardware> disks = List();
  // The four listed disks are numbered 0 to 3 in this order; sr0 and loop0 are not listed.
  ASSERT_EQ(Names(disks),
            (std::vector<std::string>{"/dev/sda=0", "/dev/sdb=1", "/dev/sdc=2", "/dev/nvme0n1=3"}));
  const DiskHardware& sata = disks[0];
  EXPECT_EQ(sata.bus, DiskBus::kScsi);
  EXPECT_FALSE(sata.removableMedia);
  EXPECT_EQ(sata.vendor, "ATA     ");
  EXPECT_EQ(sata.product, "Samsung SSD 870 ");
  EXPECT_EQ(sata.serial, "S123");
  // The whole page 83 in hex: header 00 83 00 04 and the four bytes it declares.
  EXPECT_EQ(sata.uniqueId, "0083000401030000");
  EXPECT_EQ(sata.sizeBytes, 1000215216LL * 512);

  const DiskHardware& stick = disks[1];
  EXPECT_EQ(stick.bus, DiskBus::kUsb);
  EXPECT_TRUE(stick.removableMedia);
  EXPECT_FALSE(stick.isVirtual);
  EXPECT_EQ(stick.vendor, "SanDisk ");
  EXPECT_EQ(stick.product, "Cruzer Blade    ");
  EXPECT_EQ(stick.serial, "4C530001");
  EXPECT_EQ(stick.uniqueId, "");
  EXPECT_EQ(stick.sizeBytes, 60063744LL * 512);
  // diskseq is read when present; sda has none and gets 0.
  EXPECT_EQ(stick.diskSequence, 57);
  EXPECT_EQ(sata.diskSequence, 0);

  // The card reader is removable SCSI outside USB; the NVMe disk counts as other.
  EXPECT_EQ(disks[2].bus, DiskBus::kScsi);
  EXPECT_TRUE(disks[2].removableMedia);
  EXPECT_EQ(disks[3].bus, DiskBus::kOther);
}

TEST_F(PlatformDiskListingTest, LeavesOutDisksTheSystemRunsOn) {
  // The real root file system (and the test's own folder) stand on the fake system partition.
  sys_.Number(DeviceOf("/"), systemPartition_);
  // This may name the same device number as the line above, which Number allows by replacing the
  // link.
  sys_.Number(DeviceOf(dir_.path()), systemPartition_);
  WriteText(proc_ / "swaps",
            "Filename\tType\tSize\tUsed\tPriority\n/dev/nvme0n1p3 partition 8388604 0 -2\n");
  // The swap partition hides nvme0n1. sdb and sdc keep numbers 1 and 2, the numbers they had with
  // all four listed.
  EXPECT_EQ(Names(List()), (std::vector<std::string>{"/dev/sdb=1", "/dev/sdc=2"}));
}

TEST_F(PlatformDiskListingTest, ProtectedPathsHideTheirDisk) {
  // A folder on another file system than "/", so that only the protected path can hide sdc.
  fs::path other;
  for (const char* candidate : {"/dev/shm", "/run", "/dev", "/proc"}) {
    if (fs::is_directory(candidate) && DeviceOf(candidate) != DeviceOf("/")) {
      other = candidate;
      break;
    }
  }
  if (other.empty()) GTEST_SKIP() << "no folder outside the root file system";
  // sdc1 is made through the block/sdc link and tied to the other file system. The protected path
  // does not exist, so it can only reach sdc through "other".
  sys_.Number(DeviceOf(other), sys_.AddPartition(sys_.root() / "block" / "sdc", "sdc1"));
  EXPECT_EQ(Names(List({other / "brevault-not-created" / "Brevault"})),
            (std::vector<std::string>{"/dev/sda=0", "/dev/sdb=1", "/dev/nvme0n1=3"}));
}

TEST_F(PlatformDiskListingTest, UnreadableMountTableFailsTheListing) {
  fs::remove(proc_ / "self" / "mountinfo");
  // Without mountinfo the listing fails instead of listing disks it cannot check.
  Result<std::vector<DiskHardware>> disks = ListDisks({.sysRoot = sys_.root(), .procRoot = proc_});
  ASSERT_FALSE(disks);
  EXPECT_NE(disks.error().message().find("failed to read the mount table"), std::string::npos);
}

TEST(PlatformVirtualDiskTest, ListsDescribedImagesOnly) {
  TempDir dir;
  // Only .json files are read, and keys match in any case. The image must be an existing file
  // named inside the folder: a.json and b.json are kept, and the parent, absolute, missing,
  // malformed and "." entries are skipped.
  WriteText(dir.path() / "stick.img", std::string(4096, '\0'));
  WriteText(dir.path() / "b.json",
            R"({"IMAGE": "stick.img", "vendor": "Virtual ", "Product": "Stick", )"
            R"("serial": "VS-1", "uniqueID": "00830000"})");
  WriteText(dir.path() / "a.json", R"({"image": "stick.img"})");
  WriteText(dir.path() / "c.json", R"({"image": "../stick.img"})");
  WriteText(dir.path() / "d.json", R"({"image": "/etc/passwd"})");
  WriteText(dir.path() / "e.json", R"({"image": "missing.img"})");
  WriteText(dir.path() / "f.json", R"({"image": "stick.img",)");
  WriteText(dir.path() / "g.json", R"({"image": "."})");
  WriteText(dir.path() / "notes.txt", "not a drive");

  Result<std::vector<DiskHardware>> disks = ListDisks({.virtualDir = dir.path()});
  ASSERT_TRUE(disks) << disks.error().message();
  ASSERT_EQ(disks->size(), 2u);
  const DiskHardware& described = (*disks)[1];
  // Both name stick.img; the numbers follow file name order, a then b.
  EXPECT_EQ((*disks)[0].number, 0);
  EXPECT_EQ(described.number, 1);
  EXPECT_EQ(described.device, (dir.path() / "stick.img").string());
  EXPECT_TRUE(described.isVirtual);
  EXPECT_EQ(described.bus, DiskBus::kUsb);
  EXPECT_TRUE(described.removableMedia);
  EXPECT_EQ(described.vendor, "Virtual ");
  EXPECT_EQ(described.product, "Stick");
  EXPECT_EQ(described.serial, "VS-1");
  EXPECT_EQ(described.uniqueId, "00830000");
  // The size is the image file's length.
  EXPECT_EQ(described.sizeBytes, 4096);
}

TEST(PlatformVirtualDiskTest, MissingFolderFails) {
  TempDir dir;
  // A missing virtual folder is an error, not an empty list.
  EXPECT_FALSE(ListDisks({.virtualDir = dir.path() / "none"}));
}

TEST(PlatformDiskListingOnThisMachineTest, NeverListsVirtualOrSystemDisks) {
  // Default options read this machine's real /sys and /proc.
  Result<std::vector<DiskHardware>> disks = ListDisks({});
  ASSERT_TRUE(disks) << disks.error().message();
  Result<std::vector<MountEntry>> mounts = ReadMountTable();
  ASSERT_TRUE(mounts);
  std::optional<std::string> root = BlockNameHoldingPath("/sys", *mounts, "/");
  std::set<std::string> systemDisks = root ? DisksBelow("/sys", *root) : std::set<std::string>{};
  for (const DiskHardware& disk : *disks) {
    std::string name = fs::path(disk.device).filename().string();
    // No listed name may have a devices/virtual/block entry or be a disk under "/", and each
    // number stays within kMaxDiskNumber.
    EXPECT_FALSE(fs::exists(fs::path("/sys/devices/virtual/block") / name)) << name;
    EXPECT_FALSE(systemDisks.contains(name)) << name;
    EXPECT_LE(disk.number, kMaxDiskNumber);
  }
}

}  // namespace
}  // namespace brevault::platform

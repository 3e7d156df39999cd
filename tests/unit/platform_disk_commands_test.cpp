/*
 * Checks the builders and parsers used to repartition, format, mount and probe a stick, and the
 * refusals WritableDisk::Open gives for the wrong disk. Most tests compare a built script, command
 * line or parsed value with a fixed expectation. TheSystemDiskIsNeverOpened reads the live mount
 * table and /sys to find the disk under "/", and skips when there is none.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/automount_guard.h"
#include "platform/disk_writer.h"
#include "platform/linux/automount_rule.h"
#include "platform/linux/in_use_disks.h"
#include "platform/linux/partition_commands.h"
#include "platform/linux/sysfs_disk.h"

namespace brevault::platform {
namespace {

TEST(PlatformDiskCommandsTest, MbrScriptNamesSizeTypeAndBootFlag) {
  // A size in MiB is written as "<n>MiB" and the type byte in hex without a prefix (0x0c becomes
  // c). A bootable partition gets "*", and size 0 leaves the size field empty so the last
  // partition takes the rest of the disk.
  EXPECT_EQ(MbrScript({{2048, 0x0c, true}, {0, 0x07, false}}), "label: dos\n,2048MiB,c,*\n,,7\n");
}

TEST(PlatformDiskCommandsTest, MbrLayoutsAnMbrCannotHoldAreRefused) {
  struct Case {
    std::vector<MbrPartition> partitions;
    std::string error;
  };
  // Partitions are numbered from 1 in the messages: the size-0 entry in the third case is the
  // first of two, so it is refused as "not 1".
  for (const Case& c : std::vector<Case>{
           {{}, "an MBR table holds 1 to 4 partitions, not 0"},
           {std::vector<MbrPartition>(5, {1, 0x07, false}),
            "an MBR table holds 1 to 4 partitions, not 5"},
           {{{0, 0x0c, true}, {100, 0x07, false}},
            "only the last partition can take the rest of the disk, not 1"},
           {{{-1, 0x0c, true}}, "partition 1 has a negative size"},
       }) {
    Status checked = CheckMbrLayout(c.partitions);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message(), c.error);
  }
  EXPECT_TRUE(CheckMbrLayout({{2048, 0x0c, true}, {0, 0x07, false}}));
}

TEST(PlatformDiskCommandsTest, FormatGivesNtfsItsBootGeometry) {
  Result<Command> fat = FormatCommand(PartitionFileSystem::kFat32, "/dev/sdb1", "Brevault", 2048);
  ASSERT_TRUE(fat);
  EXPECT_EQ(fat->program, "mkfs.vfat");
  EXPECT_EQ(fat->args, (std::vector<std::string>{"-F", "32", "-n", "Brevault", "/dev/sdb1"}));

  // The last argument goes to -p: 4196352 is 2048 plus 2048 MiB counted in 512-byte sectors
  // (4194304). -H 255 -S 63 are always added for NTFS.
  Result<Command> ntfs =
      FormatCommand(PartitionFileSystem::kNtfs, "/dev/sdb2", "Brevault Extra", 4196352);
  ASSERT_TRUE(ntfs);
  EXPECT_EQ(ntfs->program, "mkfs.ntfs");
  EXPECT_EQ(ntfs->args, (std::vector<std::string>{"-Q", "-L", "Brevault Extra", "-p", "4196352",
                                                  "-H", "255", "-S", "63", "/dev/sdb2"}));

  Result<Command> longFat =
      FormatCommand(PartitionFileSystem::kFat32, "/dev/sdb1", "Brevault Boot", 1);
  ASSERT_FALSE(longFat);
  // FAT labels over 11 characters are refused with a message quoting the label; NTFS accepts the
  // 14-character label above but not 33 characters.
  EXPECT_EQ(longFat.error().message(), "FAT labels are at most 11 characters: \"Brevault Boot\"");
  EXPECT_FALSE(FormatCommand(PartitionFileSystem::kNtfs, "/dev/sdb2", std::string(33, 'x'), 1));
}

TEST(PlatformDiskCommandsTest, KernelFileSystemsAreReadFromTheirLastColumn) {
  // Lines follow /proc/filesystems: an optional nodev, a tab, then the name. Only the last column
  // is matched, so "fuse" counts despite its nodev mark and "nodev" itself never does.
  const std::string listed = "nodev\tsysfs\n\text4\n\tvfat\nnodev\tfuse\n\tfuseblk\n";
  EXPECT_TRUE(KernelHasFileSystem(listed, "vfat"));
  EXPECT_TRUE(KernelHasFileSystem(listed, "fuse"));
  EXPECT_FALSE(KernelHasFileSystem(listed, "ntfs3"));
  EXPECT_FALSE(KernelHasFileSystem(listed, "nodev"));
}

TEST(PlatformDiskCommandsTest, MountUsesTheKernelDriverWhenThereIsOne) {
  const bool withDrivers = true;
  const bool without = false;
  struct Case {
    PartitionFileSystem fileSystem;
    bool kernel;
    std::string program;
    std::vector<std::string> args;
    bool readOnly = false;
  };
  // With a kernel driver the command is mount -t vfat or ntfs3, with -o ro when read-only. Without
  // one, FAT goes to fusefat, whose options swap rw+ for ro, and NTFS goes to ntfs-3g, which gets
  // -o ro only when read-only.
  for (const Case& c : std::vector<Case>{
           {PartitionFileSystem::kFat32, withDrivers, "mount", {"-t", "vfat", "/dev/sdb1", "/m"}},
           {PartitionFileSystem::kFat32,
            withDrivers,
            "mount",
            {"-t", "vfat", "-o", "ro", "/dev/sdb1", "/m"},
            true},
           {PartitionFileSystem::kNtfs, withDrivers, "mount", {"-t", "ntfs3", "/dev/sdb2", "/m"}},
           {PartitionFileSystem::kFat32,
            without,
            "fusefat",
            {"-o", "rw+,blkdev,fsname=/dev/sdb1", "/dev/sdb1", "/m"}},
           {PartitionFileSystem::kNtfs, without, "ntfs-3g", {"/dev/sdb2", "/m"}},
           {PartitionFileSystem::kFat32,
            without,
            "fusefat",
            {"-o", "ro,blkdev,fsname=/dev/sdb1", "/dev/sdb1", "/m"},
            true},
           {PartitionFileSystem::kNtfs, without, "ntfs-3g", {"-o", "ro", "/dev/sdb2", "/m"}, true},
       }) {
    Command command =
        MountCommand(c.fileSystem, c.args[c.args.size() - 2], "/m", c.kernel, c.readOnly);
    EXPECT_EQ(command.program, c.program);
    EXPECT_EQ(command.args, c.args);
  }
}

// blkid's export lines, as it prints them for the partitions of a flashed stick and others.
TEST(PlatformDiskCommandsTest, ProbeNamesTheFileSystemAndUnescapesTheLabel) {
  struct Case {
    std::string output;
    std::string fileSystem;
    std::string label;
  };
  // For vfat the VERSION value (FAT32, FAT16) names the file system, ntfs becomes NTFS, and other
  // types keep TYPE as written. Backslash escapes in LABEL are undone, and empty output gives
  // empty fields.
  for (const Case& c : std::vector<Case>{
           {"DEVNAME=/dev/loop3p1\nLABEL_FATBOOT=Brevault\nLABEL=Brevault\nUUID=18AD-C4B8\n"
            "VERSION=FAT32\nBLOCK_SIZE=512\nTYPE=vfat\nUSAGE=filesystem\n",
            "FAT32", "Brevault"},
           {"DEVNAME=/dev/loop3p2\nLABEL=Brevault\\ Extra\nUUID=2B70A79910BEAC92\nTYPE=ntfs\n",
            "NTFS", "Brevault Extra"},
           {"LABEL=say\\ \\\"hi\\\"\\ \\\\o/\nTYPE=ntfs\n", "NTFS", "say \"hi\" \\o/"},
           {"LABEL=OLD\nVERSION=FAT16\nTYPE=vfat\n", "FAT16", "OLD"},
           {"UUID=0b1e\nVERSION=1.0\nTYPE=ext4\nUSAGE=filesystem\n", "ext4", ""},
           {"", "", ""},
       }) {
    SCOPED_TRACE(c.output);
    PartitionContent content = ParseProbe(c.output);
    EXPECT_EQ(content.fileSystem, c.fileSystem);
    EXPECT_EQ(content.label, c.label);
  }
}

TEST(PlatformDiskCommandsTest, AutomountRuleCoversTheDiskAndItsPartitionsOnly) {
  // The rule file name joins the given number and the disk name, under /run/udev/rules.d.
  EXPECT_EQ(AutomountRuleFolder() / AutomountRuleName("sdb", 4242),
            "/run/udev/rules.d/90-brevault-flash-4242-sdb.rules");
  // One rule matches the whole disk and one its partitions by kernel name, each setting
  // UDISKS_IGNORE to 1 and UDISKS_AUTO to 0.
  EXPECT_EQ(AutomountRuleText("sdb"),
            "# Brevault is rewriting /dev/sdb: udisks leaves it and its partitions alone.\n"
            "SUBSYSTEM==\"block\", KERNEL==\"sdb\", ENV{UDISKS_IGNORE}=\"1\", "
            "ENV{UDISKS_AUTO}=\"0\"\n"
            "SUBSYSTEM==\"block\", KERNEL==\"sdb[0-9]*\", ENV{UDISKS_IGNORE}=\"1\", "
            "ENV{UDISKS_AUTO}=\"0\"\n");
  // A disk name ending in a digit gets "p" before the partition number in the pattern.
  EXPECT_NE(AutomountRuleText("nvme0n1").find("KERNEL==\"nvme0n1p[0-9]*\""), std::string::npos);
}

TEST(PlatformDiskCommandsTest, VirtualRunsNeverOpenARealDisk) {
  DiskHardware real{.number = 0, .device = "/dev/sda", .bus = DiskBus::kUsb, .sizeBytes = 1 << 30};
  // With the second argument true only virtual drives are accepted, so this non-virtual USB disk
  // is refused.
  Result<std::unique_ptr<WritableDisk>> opened = WritableDisk::Open(real, true);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(),
            "failed to open disk /dev/sda: only virtual drives may be rewritten");
}

TEST(PlatformDiskCommandsTest, TheSystemDiskIsNeverOpened) {
  Result<std::vector<MountEntry>> mounts = ReadMountTable();
  ASSERT_TRUE(mounts);
  // The block device holding "/" and the whole disks below it identify the system disk; the first
  // one is read back as a DiskHardware.
  std::optional<std::string> root = BlockNameHoldingPath("/sys", *mounts, "/");
  std::set<std::string> disks = root ? DisksBelow("/sys", *root) : std::set<std::string>{};
  std::optional<DiskHardware> system =
      disks.empty() ? std::nullopt : ReadSysfsDisk("/sys", *disks.begin());
  if (!system) GTEST_SKIP() << "the root file system is not on a disk";

  // Even a description that matches the system disk exactly is refused.
  Result<std::unique_ptr<WritableDisk>> opened = WritableDisk::Open(*system, false);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "failed to open disk " + system->device + ": disk " +
                                          system->device + " holds the running system");
  DiskHardware resized = *system;
  // A description whose size is off by one sector must also be refused, with a message saying the
  // disk is not the one listed.
  resized.sizeBytes += 512;
  opened = WritableDisk::Open(resized, false);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().message().find("is not the one listed"), std::string::npos);
}

TEST(PlatformDiskCommandsTest, VirtualDriveNeedsNoAutomountGuard) {
  DiskHardware stick{.device = "/tmp/stick.img", .isVirtual = true};
  // A virtual image needs no udev rule, so the guard succeeds at once.
  EXPECT_TRUE(SuppressAutomount(stick));
}

}  // namespace
}  // namespace brevault::platform

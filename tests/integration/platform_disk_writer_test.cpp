// A virtual drive rewritten for real: loop device, MBR, FAT32 and NTFS, FUSE or kernel mounts,
// flush, unmount; then the image is read back without our code.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/disk_writer.h"
#include "platform/disks.h"
#include "platform/file_system.h"
#include "platform/linux/unique_fd.h"
#include "platform/process.h"
#include "platform/volume_mounts.h"
#include "support/disk_snapshot.h"
#include "support/temp_dir.h"
#include "support/virtual_usb.h"

namespace brevault::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::SparseChecksum;
using testing::TempDir;
using testing::WriteText;

// Sizes are in bytes; kSector is the unit the MBR entries count in, so 2048 sectors make 1 MiB.
constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kSector = 512;

// Runs a tool and returns its standard output; a failed run records a non-fatal failure and
// returns "", so the caller's own comparison fails instead of reading a missing result.
std::string Output(const std::string& program, const std::vector<std::string>& args) {
  Result<RunResult> run = RunProcess({.command = {program, args}});
  Status checked = CheckRun(run, program);
  EXPECT_TRUE(checked) << checked.error().message();
  return checked ? run->out : std::string();
}

// One 16-byte partition-table slot, cut down to the fields the tests check: boot flag, type byte,
// first sector and sector count.
struct MbrEntry {
  uint8_t flag = 0;
  uint8_t type = 0;
  uint32_t start = 0;
  uint32_t sectors = 0;
};

// Reads four bytes as little-endian by shifting them in from the highest byte down; the bytes 00
// 08 00 00 give 0x00000800, which is 2048.
uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// Reads the image file directly rather than through a loop device; a short read records a failure
// and leaves the rest of the buffer zeroed.
std::string ReadAt(const fs::path& image, int64_t offset, size_t size) {
  UniqueFd fd(open(image.c_str(), O_RDONLY | O_CLOEXEC));
  std::string bytes(size, '\0');
  EXPECT_EQ(pread(fd.get(), bytes.data(), size, offset), static_cast<ssize_t>(size));
  return bytes;
}

// Checks the two signature bytes at offset 510 and decodes the four slots at 446, 462, 478 and
// 494; in each slot the type sits at +4, the start at +8 and the count at +12.
std::vector<MbrEntry> ReadMbr(const fs::path& image) {
  std::string sector = ReadAt(image, 0, kSector);
  EXPECT_EQ(sector.substr(510), "\x55\xaa");
  std::vector<MbrEntry> entries;
  for (size_t at = 446; at < 510; at += 16) {
    entries.push_back({static_cast<uint8_t>(sector[at]), static_cast<uint8_t>(sector[at + 4]),
                       Le32(sector, at + 8), Le32(sector, at + 12)});
  }
  return entries;
}

// A read-only loop device over one partition of an image, for the NTFS tools.
class PartitionView {
 public:
  // losetup -r -f --show picks a free device, attaches the image read-only from the given byte
  // offset and prints the device name, which becomes device_; on failure device_ stays empty.
  PartitionView(const fs::path& image, int64_t offset)
      : device_(TrimSpace(Output(
            "losetup", {"-r", "-f", "--show", "-o", std::to_string(offset), image.string()}))) {}
  ~PartitionView() {
    // Detaches only a device this view created, and ignores a failed detach since a destructor has
    // no way to report it.
    if (!device_.empty()) (void)RunProcess({.command = {"losetup", {"-d", device_}}});
  }
  const std::string& device() const { return device_; }

 private:
  std::string device_;
};

// Takes down whatever a failed test left mounted; declared after the disk, so it runs before the
// disk detaches its loop device.
class MountCleanup {
 public:
  void Add(const fs::path& folder) { folders_.push_back(folder); }
  // Unmounts only folders still mounted, so a test that already unmounted them leaves nothing to
  // do here.
  ~MountCleanup() {
    for (const fs::path& folder : folders_) {
      if (IsMountPoint(folder)) (void)Unmount(folder);
    }
  }

 private:
  std::vector<fs::path> folders_;
};

class PlatformDiskWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips rather than fails when not root or when a tool is missing, since attaching,
    // formatting, mounting and reading back each need them.
    if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    for (const char* program : {"losetup", "partx", "wipefs", "sfdisk", "mkfs.vfat", "mkfs.ntfs",
                                "fusefat", "ntfs-3g", "blkid", "mtype", "ntfscat"}) {
      if (!LookPath(program)) GTEST_SKIP() << program << " is not installed";
    }
  }

  // A sparse image described as a virtual drive, listed the way the program lists drives.
  DiskHardware ListedDrive(int64_t sizeBytes) {
    // Writing an empty file and then resizing it makes a sparse image of the full size without
    // writing its bytes.
    WriteText(image_, "");
    fs::resize_file(image_, static_cast<uintmax_t>(sizeBytes));
    // The description names the image relative to its own folder; ListDisks reads descriptions
    // from virtualDir and must find exactly this one drive.
    WriteText(
        dir_.path() / "stick.json",
        R"({"image": "stick.img", "vendor": "Virtual", "product": "Stick", "serial": "VS1"})");
    Result<std::vector<DiskHardware>> disks = ListDisks({.virtualDir = dir_.path()});
    EXPECT_TRUE(disks && disks->size() == 1u);
    // On failure an empty DiskHardware comes back, so the caller's size assert fails instead of
    // the helper.
    return disks && !disks->empty() ? disks->front() : DiskHardware{};
  }

  std::unique_ptr<WritableDisk> OpenDisk(const DiskHardware& drive) {
    Result<std::unique_ptr<WritableDisk>> disk = WritableDisk::Open(drive, true);
    EXPECT_TRUE(disk) << disk.error().message();
    // Returns null on failure; each caller asserts on it before use.
    return disk ? std::move(*disk) : nullptr;
  }

  fs::path MountFolder(const std::string& prefix) {
    Result<fs::path> folder = MakeTempDir(dir_.path(), prefix);
    EXPECT_TRUE(folder);
    // The fallback path does not exist, so a later mount on it fails with an error instead of the
    // test stopping here.
    return folder.value_or(dir_.path() / "missing");
  }

  // losetup -j lists the devices backed by the image; empty output means none.
  bool ImageIsAttached() { return !TrimSpace(Output("losetup", {"-j", image_.string()})).empty(); }

  TempDir dir_;
  fs::path image_ = dir_.path() / "stick.img";
};

TEST_F(PlatformDiskWriterTest, WritesTheStickLayoutAndTheDataReachesTheImage) {
  // 3 GiB is 6291456 sectors: room for a first partition of 4194304 sectors and a second of
  // 2095104.
  DiskHardware drive = ListedDrive(3 * 1024 * kMiB);
  ASSERT_EQ(drive.sizeBytes, 3 * 1024 * kMiB);
  const std::string bootText = "boot marker 7f3a\n";
  const std::string dataBytes = std::string("data marker 91c4\n").append(3 * kMiB, 'd');
  {
    std::unique_ptr<WritableDisk> disk = OpenDisk(drive);
    ASSERT_TRUE(disk);
    MountCleanup mounts;
    const std::string loop = disk->DevicePath();
    // Partitions are unmounted before the table is written, because WriteMbr refuses while one is
    // mounted.
    ASSERT_TRUE(disk->UnmountPartitions());
    // The entry asked for with 2048 comes back as 2048*2048 sectors, 2 GiB from sector 2048, and
    // the 0 entry runs to the drive's last sector, as the table checks after the block show; only
    // the first is flagged bootable.
    Status written = disk->WriteMbr({{2048, 0x0c, true}, {0, 0x07, false}});
    ASSERT_TRUE(written) << written.error().message();
    // A partition device is the loop device name plus "p" and its number, and only numbers in the
    // table have one.
    EXPECT_EQ(disk->PartitionDevice(2).value_or(""), loop + "p2");
    EXPECT_FALSE(disk->PartitionDevice(3));
    Status fat = disk->Format(1, PartitionFileSystem::kFat32, "Brevault");
    ASSERT_TRUE(fat) << fat.error().message();
    Status ntfs = disk->Format(2, PartitionFileSystem::kNtfs, "Brevault Extra");
    ASSERT_TRUE(ntfs) << ntfs.error().message();

    fs::path boot = MountFolder("brevault-usb-boot-");
    fs::path data = MountFolder("brevault-usb-data-");
    mounts.Add(boot);
    mounts.Add(data);
    Status bootMounted = disk->Mount(1, PartitionFileSystem::kFat32, boot);
    ASSERT_TRUE(bootMounted) << bootMounted.error().message();
    Status dataMounted = disk->Mount(2, PartitionFileSystem::kNtfs, data);
    ASSERT_TRUE(dataMounted) << dataMounted.error().message();
    // MountedVolume reports which device backs each folder, so each partition is shown on its own
    // mount.
    EXPECT_EQ(MountedVolume(boot).value_or(""), loop + "p1");
    EXPECT_EQ(MountedVolume(data).value_or(""), loop + "p2");

    WriteText(boot / "hello.txt", bootText);
    WriteText(data / "install.wim", dataBytes);
    // Flushing pushes both file systems' writes into the image, so the tools below, which read the
    // image file, see them.
    ASSERT_TRUE(FlushMountedVolume(boot));
    ASSERT_TRUE(FlushMountedVolume(data));
    // Read back through the image file, beside the mounts, before they come down.
    EXPECT_EQ(Output("mtype", {"-i", fmt::format("{}@@{}", image_.string(), 2048 * kSector),
                               "::/hello.txt"}),
              bootText);
    {
      // Partition 2 starts at sector 2048 + 4194304 = 4196352, byte 2148532224; ntfscat needs a
      // device, hence the read-only view.
      PartitionView view(image_, (2048 + 2048 * 2048) * kSector);
      // EXPECT_TRUE on == keeps gtest from printing two 3 MiB strings if they differ.
      EXPECT_TRUE(Output("ntfscat", {view.device(), "install.wim"}) == dataBytes);
    }

    ASSERT_TRUE(Unmount(boot));
    ASSERT_TRUE(Unmount(data));
    EXPECT_FALSE(IsMountPoint(boot));
    // A second unmount and a flush of an unmounted folder each fail with the folder named, not
    // with a generic error.
    Status again = Unmount(boot);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "no volume mounted at " + boot.string());
    Status flushGone = FlushMountedVolume(data);
    ASSERT_FALSE(flushGone);
    EXPECT_EQ(flushGone.error().message(), "no volume mounted at " + data.string());
    // The loop device stays attached while the disk object lives; leaving the scope detaches it,
    // as the next check shows.
    EXPECT_TRUE(ImageIsAttached());
  }
  EXPECT_FALSE(ImageIsAttached());

  // The table is read from the image file after detaching, so none of the writer's own state takes
  // part.
  std::vector<MbrEntry> mbr = ReadMbr(image_);
  EXPECT_EQ(mbr[0].flag, 0x80);
  EXPECT_EQ(mbr[0].type, 0x0c);
  EXPECT_EQ(mbr[0].start, 2048u);
  EXPECT_EQ(mbr[0].sectors, 2048u * 2048u);
  EXPECT_EQ(mbr[1].flag, 0x00);
  EXPECT_EQ(mbr[1].type, 0x07);
  // The second partition starts right after the first and ends at the last sector: 4196352 +
  // 2095104 = 6291456, which is 3 GiB over 512.
  EXPECT_EQ(mbr[1].start, mbr[0].start + mbr[0].sectors);
  EXPECT_EQ(int64_t{mbr[1].start} + mbr[1].sectors, drive.sizeBytes / kSector);
  // The third slot is unused, so its type is zero.
  EXPECT_EQ(mbr[2].type, 0x00);

  // blkid -p probes the image at the partition's byte offset for a single tag, TYPE or LABEL, and
  // prints only its value.
  auto probe = [&](const MbrEntry& entry, const char* tag) {
    return TrimSpace(
        Output("blkid", {"-p", "-o", "value", "-s", tag, "--offset",
                         std::to_string(int64_t{entry.start} * kSector), image_.string()}));
  };
  EXPECT_EQ(probe(mbr[0], "TYPE"), "vfat");
  EXPECT_EQ(probe(mbr[0], "LABEL"), "Brevault");
  EXPECT_EQ(probe(mbr[1], "TYPE"), "ntfs");
  EXPECT_EQ(probe(mbr[1], "LABEL"), "Brevault Extra");
  // Windows boots from NTFS only with its hidden sectors and a geometry in the boot sector.
  std::string ntfsBoot = ReadAt(image_, int64_t{mbr[1].start} * kSector, kSector);
  EXPECT_EQ(static_cast<uint8_t>(ntfsBoot[0x18]), 63);
  EXPECT_EQ(static_cast<uint8_t>(ntfsBoot[0x1a]), 255);
  // Offset 0x1c holds the hidden-sector count, which must equal the partition's first sector in
  // the table.
  EXPECT_EQ(Le32(ntfsBoot, 0x1c), mbr[1].start);
}

// A loop device detached under the writer stands for a stick pulled or swapped under the same
// device name (the kernel gives the device a new sequence number): nothing more is written to
// it, and the writer does not detach what the device may serve by then.
TEST_F(PlatformDiskWriterTest, ReplacedMediumIsNeverWritten) {
  DiskHardware drive = ListedDrive(64 * kMiB);
  // The checksum of the untouched image is the baseline that the refused write must leave
  // unchanged.
  std::string before = SparseChecksum(image_);
  std::unique_ptr<WritableDisk> disk = OpenDisk(drive);
  ASSERT_TRUE(disk);
  const std::string loop = disk->DevicePath();
  // The device is detached behind the open disk, so the writer has to notice the device no longer
  // serves the medium it identified before it writes.
  Output("losetup", {"-d", loop});
  Status written = disk->WriteMbr({{32, 0x0c, true}, {0, 0x07, false}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(),
            loop + " no longer holds the disk that was identified: the medium was replaced");
  // Not one byte of the image changed.
  EXPECT_EQ(SparseChecksum(image_), before);
}

TEST_F(PlatformDiskWriterTest, BusyPartitionIsRefusedNotDetached) {
  DiskHardware drive = ListedDrive(64 * kMiB);
  std::unique_ptr<WritableDisk> disk = OpenDisk(drive);
  ASSERT_TRUE(disk);
  MountCleanup mounts;
  // A single entry with 0 fills the whole 64 MiB drive.
  ASSERT_TRUE(disk->WriteMbr({{0, 0x0c, true}}));
  ASSERT_TRUE(disk->Format(1, PartitionFileSystem::kFat32, "BUSY"));
  // Resolved so the folder matches the form the expected messages quote, even if the temporary
  // folder's path runs through a link.
  fs::path folder = fs::canonical(MountFolder("brevault-usb-boot-"));
  mounts.Add(folder);
  ASSERT_TRUE(disk->Mount(1, PartitionFileSystem::kFat32, folder));
  const std::string partition = disk->PartitionDevice(1).value_or("");
  {
    // An open file on the mounted FAT volume keeps it busy until this scope ends.
    UniqueFd open(::open((folder / "open.txt").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(open.valid());
    // The unmount fails with the busy text and the partition stays mounted.
    Status unmounted = disk->UnmountPartitions();
    ASSERT_FALSE(unmounted);
    EXPECT_EQ(unmounted.error().message(),
              fmt::format("cannot unmount {} (mounted at {}): target is busy", partition,
                          folder.string()));
    EXPECT_TRUE(IsMountPoint(folder));
    // With a partition still mounted, WriteMbr refuses before touching the table.
    Status repartitioned = disk->WriteMbr({{0, 0x07, false}});
    ASSERT_FALSE(repartitioned);
    EXPECT_EQ(repartitioned.error().message(),
              fmt::format("cannot partition {}: {} is mounted at {}", disk->DevicePath(), partition,
                          folder.string()));
  }
  // Once the file is closed, the same call unmounts the partition.
  Status unmounted = disk->UnmountPartitions();
  EXPECT_TRUE(unmounted) << unmounted.error().message();
  EXPECT_FALSE(IsMountPoint(folder));
}

TEST_F(PlatformDiskWriterTest, PartitionHeldOutsideTheMountTableIsRefusedBeforeTheWipe) {
  DiskHardware drive = ListedDrive(64 * kMiB);
  std::unique_ptr<WritableDisk> disk = OpenDisk(drive);
  ASSERT_TRUE(disk);
  ASSERT_TRUE(disk->WriteMbr({{0, 0x0c, true}}));
  const std::string partition = disk->PartitionDevice(1).value_or("");
  {
    // Held the way a device mapping or a RAID set holds it: exclusively, with no mount.
    UniqueFd held(::open(partition.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC));
    ASSERT_TRUE(held.valid());
    // The writer sees the exclusive hold and refuses before wiping; the message names the disk,
    // not the partition.
    Status repartitioned = disk->WriteMbr({{0, 0x07, false}});
    ASSERT_FALSE(repartitioned);
    EXPECT_EQ(repartitioned.error().message(),
              fmt::format("cannot partition {}: the disk or one of its partitions is in use by "
                          "the system",
                          disk->DevicePath()));
    EXPECT_EQ(ReadMbr(image_)[0].type, 0x0c);  // nothing wiped
  }
  // With the hold released, the same table writes.
  Status repartitioned = disk->WriteMbr({{0, 0x07, false}});
  EXPECT_TRUE(repartitioned) << repartitioned.error().message();
}

}  // namespace
}  // namespace brevault::platform

/*
 * Tests building a diskpart script from a disk number and two mount folders, parsing such a script
 * back into a DiskScriptPlan, and carrying that plan out on a WritableDisk. RecordingDisk logs
 * each disk operation as a text step and can fail the first step that starts with a given prefix,
 * so the order and the early stop are visible. The ticker tests run a ProgressTicker that ticks on
 * its own thread until it ends by itself or Stop joins it.
 */
#include <gtest/gtest.h>

#include <mutex>

#include <fmt/format.h>
#include <vector>

#include "usb/disk_script.h"
#include "usb/progress_ticker.h"

namespace brevault::usb {
namespace {

TEST(UsbDiskpartScript, TwelveLinesForTheDiskAndBothFolders) {
  // Folder paths are normalised, dropping the trailing slash and "./". The boot partition is 2048
  // MiB, FAT32 and active. The data partition has no size and is NTFS. Each partition's folder
  // assign is followed by a bare assign.
  std::string script =
      BuildDiskpartScript(3, "/tmp/brevault-usb-boot-1/", "/tmp/./brevault-usb-data-2");
  EXPECT_EQ(script,
            "select disk 3\n"
            "clean\n"
            "convert mbr\n"
            "create partition primary size=2048\n"
            "active\n"
            "format fs=fat32 label=\"Brevault\" quick\n"
            "assign mount=\"/tmp/brevault-usb-boot-1\"\n"
            "assign\n"
            "create partition primary\n"
            "format fs=ntfs label=\"Brevault Extra\" quick\n"
            "assign mount=\"/tmp/brevault-usb-data-2\"\n"
            "assign\n");
}

TEST(UsbDiskpartScript, ReadsBackIntoThePartitionPlan) {
  Result<DiskScriptPlan> plan =
      ParseDiskpartScript(BuildDiskpartScript(1, "/mnt/boot", "/mnt/data"));
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(plan->diskNumber, 1);
  EXPECT_TRUE(plan->clean);
  EXPECT_TRUE(plan->mbr);
  ASSERT_EQ(plan->partitions.size(), 2u);
  const ScriptPartition& boot = plan->partitions[0];
  EXPECT_EQ(boot.sizeMiB, 2048);
  EXPECT_TRUE(boot.active);
  EXPECT_EQ(boot.fileSystem, platform::PartitionFileSystem::kFat32);
  EXPECT_EQ(boot.label, "Brevault");
  EXPECT_EQ(boot.mountFolder, "/mnt/boot");
  const ScriptPartition& data = plan->partitions[1];
  // sizeMiB 0 records that the create line gave no size.
  EXPECT_EQ(data.sizeMiB, 0);
  EXPECT_FALSE(data.active);
  EXPECT_EQ(data.fileSystem, platform::PartitionFileSystem::kNtfs);
  EXPECT_EQ(data.label, "Brevault Extra");
  EXPECT_EQ(data.mountFolder, "/mnt/data");
}

TEST(UsbDiskpartScript, RefusesWhatItDoesNotUnderstand) {
  // Errors name the one-based line that failed. "active" before any partition is refused, and so
  // are exfat and a script with no select disk. 4294967297 is 2^32 + 1 and is refused rather than
  // wrapped to 1.
  const char* cases[][2] = {
      {"select disk 1\ndelete volume\n", "diskpart script line 2 is not understood: delete volume"},
      {"select disk 1\nactive\n", "diskpart script line 2 is not understood: active"},
      {"select disk 1\ncreate partition primary\nformat fs=exfat quick\n",
       "diskpart script line 3 is not understood: format fs=exfat quick"},
      {"clean\n", "diskpart script selects no disk"},
      {"select disk 4294967297\nclean\n",
       "diskpart script line 1 is not understood: select disk 4294967297"},
  };
  for (const auto& [script, error] : cases) {
    Result<DiskScriptPlan> plan = ParseDiskpartScript(script);
    ASSERT_FALSE(plan) << script;
    EXPECT_EQ(plan.error().message(), error);
  }
}

// Records what the plan asks of the disk; `failAt` makes that step fail.
class RecordingDisk : public platform::WritableDisk {
 public:
  explicit RecordingDisk(std::string failAt = "") : failAt_(std::move(failAt)) {}
  void SetDeadline(std::chrono::steady_clock::time_point) override {}
  const std::string& DevicePath() const override { return device_; }
  Status UnmountPartitions() override { return Step("unmount"); }
  Status WriteMbr(const std::vector<platform::MbrPartition>& table) override {
    std::string text = "mbr";
    for (const platform::MbrPartition& p : table) {
      // Each partition is written as "size:type" with two hex digits and a star when active, for
      // example "2048:0c*".
      text += fmt::format(" {}:{:02x}{}", p.sizeMiB, p.type, p.active ? "*" : "");
    }
    return Step(text);
  }
  Status WriteBootCode(std::span<const unsigned char> mbrCode,
                       std::span<const unsigned char> loader) override {
    bootCode.assign(mbrCode.begin(), mbrCode.end());
    // The step records the MBR code length and whether a loader was given, for example "boot code
    // 440+1".
    return Step(fmt::format("boot code {}+{}", mbrCode.size(), loader.empty() ? 0 : 1));
  }
  Result<std::string> PartitionDevice(int number) const override {
    return device_ + "p" + std::to_string(number);
  }
  Status Format(int number, platform::PartitionFileSystem fs, const std::string& label) override {
    return Step(fmt::format("format {} {} {}", number,
                            fs == platform::PartitionFileSystem::kFat32 ? "fat32" : "ntfs", label));
  }
  Status Mount(int number, platform::PartitionFileSystem,
               const std::filesystem::path& folder) override {
    return Step(fmt::format("mount {} {}", number, folder.string()));
  }
  std::vector<std::string> steps;
  std::vector<unsigned char> bootCode;

 private:
  // Each step is recorded before the failure check, so a failing step is the last one logged.
  Status Step(std::string step) {
    steps.push_back(step);
    if (!failAt_.empty() && step.starts_with(failAt_)) return Fail(step + ": device is busy");
    return Ok();
  }
  std::string device_ = "/dev/loop7";
  std::string failAt_;
};

TEST(UsbDiskScriptRun, CarriesThePlanOutInOrderAndStopsAtTheFirstFailure) {
  Result<DiskScriptPlan> plan = ParseDiskpartScript(BuildDiskpartScript(1, "/b", "/d"));
  ASSERT_TRUE(plan);
  RecordingDisk disk;
  std::string transcript;
  ASSERT_TRUE(RunDiskScriptPlan(*plan, disk, transcript));
  // Unmount first, then the partition table and boot code, then each partition formatted and then
  // mounted. 0c and 07 are the MBR type bytes for FAT32 with LBA and for NTFS.
  EXPECT_EQ(disk.steps, (std::vector<std::string>{"unmount", "mbr 2048:0c* 0:07", "boot code 440+1",
                                                  "format 1 fat32 Brevault", "mount 1 /b",
                                                  "format 2 ntfs Brevault Extra", "mount 2 /d"}));
  // GRUB's MBR code: it starts with a short jump and reads its core image from sector 1.
  ASSERT_EQ(disk.bootCode.size(), 440u);
  EXPECT_EQ(disk.bootCode[0], 0xeb);
  EXPECT_EQ(disk.bootCode[0x5c], 1);
  EXPECT_NE(transcript.find("Disk 1 is now the selected disk (/dev/loop7)."), std::string::npos);

  RecordingDisk failing("format 2");
  transcript.clear();
  // The run stops at partition 2's format and returns that step's text with the disk's message.
  // Steps before it, including partition 1's mount, are already done, and the transcript records
  // them.
  Status failed = RunDiskScriptPlan(*plan, failing, transcript);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "format 2 ntfs Brevault Extra: device is busy");
  EXPECT_EQ(failing.steps.back(), "format 2 ntfs Brevault Extra");
  EXPECT_NE(transcript.find("Partition 1 mounted at /b."), std::string::npos);
}

TEST(UsbProgressTicker, CountsFromOneToNinetyNineThenFallsSilent) {
  std::mutex mu;
  std::vector<FlashProgress> ticks;
  {
    // A zero interval makes ticks come as fast as possible. The busy loop reads the count under
    // the same mutex the callback writes it under.
    ProgressTicker ticker(
        [&](const FlashProgress& tick) {
          std::lock_guard lock(mu);
          ticks.push_back(tick);
        },
        "Partitioning drive", "Creating partitions and formatting...",
        std::chrono::milliseconds(0));
    // The ticker ends by itself after 99; Stop then only joins it.
    while (true) {
      std::lock_guard lock(mu);
      if (ticks.size() >= 99) break;
    }
    ticker.Stop();
  }
  ASSERT_EQ(ticks.size(), 99u);
  // Ticks carry 1 to 99 in order and none come after 99, even though Stop is called later.
  for (int i = 0; i < 99; ++i) EXPECT_EQ(ticks[i].progress, i + 1);
  EXPECT_EQ(ticks[0].stage, "Partitioning drive");
  EXPECT_EQ(ticks[0].message, "Creating partitions and formatting...");
}

TEST(UsbProgressTicker, StopEndsItBeforeTheNextTick) {
  int count = 0;
  // With an hour between ticks, Stop returns without waiting out the interval, and no tick is ever
  // sent.
  ProgressTicker ticker([&](const FlashProgress&) { ++count; }, "s", "m", std::chrono::hours(1));
  ticker.Stop();
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace brevault::usb

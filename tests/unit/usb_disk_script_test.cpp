#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "usb/disk_script.h"
#include "usb/progress_ticker.h"

namespace brevault::usb {
namespace {

TEST(UsbDiskpartScript, TwelveLinesForTheDiskAndBothFolders) {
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
  EXPECT_EQ(data.sizeMiB, 0);
  EXPECT_FALSE(data.active);
  EXPECT_EQ(data.fileSystem, platform::PartitionFileSystem::kNtfs);
  EXPECT_EQ(data.label, "Brevault Extra");
  EXPECT_EQ(data.mountFolder, "/mnt/data");
}

TEST(UsbDiskpartScript, RefusesWhatItDoesNotUnderstand) {
  const char* cases[][2] = {
      {"select disk 1\ndelete volume\n", "diskpart script line 2 is not understood: delete volume"},
      {"select disk 1\nactive\n", "diskpart script line 2 is not understood: active"},
      {"select disk 1\ncreate partition primary\nformat fs=exfat quick\n",
       "diskpart script line 3 is not understood: format fs=exfat quick"},
      {"clean\n", "diskpart script selects no disk"},
  };
  for (const auto& [script, error] : cases) {
    Result<DiskScriptPlan> plan = ParseDiskpartScript(script);
    ASSERT_FALSE(plan) << script;
    EXPECT_EQ(plan.error().message(), error);
  }
}

TEST(UsbProgressTicker, CountsFromOneToNinetyNineThenFallsSilent) {
  std::mutex mu;
  std::vector<FlashProgress> ticks;
  {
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
  for (int i = 0; i < 99; ++i) EXPECT_EQ(ticks[i].progress, i + 1);
  EXPECT_EQ(ticks[0].stage, "Partitioning drive");
  EXPECT_EQ(ticks[0].message, "Creating partitions and formatting...");
}

TEST(UsbProgressTicker, StopEndsItBeforeTheNextTick) {
  int count = 0;
  ProgressTicker ticker([&](const FlashProgress&) { ++count; }, "s", "m", std::chrono::hours(1));
  ticker.Stop();
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace brevault::usb

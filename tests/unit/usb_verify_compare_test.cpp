// Comparing a stick's partitions with the files a flash writes, on plain folders standing in for
// the mounted partitions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "platform/file_stamp.h"
#include "support/disk_snapshot.h"
#include "support/temp_dir.h"
#include "usb/verify_compare.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using testing::WriteText;

std::vector<std::string> Lines(const VerifyResult& result) {
  std::vector<std::string> lines;
  for (const VerifyMismatch& mismatch : result.mismatches) {
    lines.push_back(mismatch.kind + " " + mismatch.path);
  }
  return lines;
}

class UsbVerifyCompareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteText(source("bootmgr"), "boot manager");
    WriteText(source("bootx64.efi"), std::string(3000, 'e'));
    WriteText(source("install.wim"), std::string(70000, 'w'));
    plan_.boot = {{{"bootmgr", {source("bootmgr"), {}}},
                   {"efi/boot/bootx64.efi", {source("bootx64.efi"), {}}}},
                  {"System Volume Information"},
                  "Brevault",
                  {}};
    plan_.data = {{{"BV/install.wim", {source("install.wim"), {}}},
                   {"templates/Office.json", {{}, "{\"name\": \"Office\"}"}}},
                  {"Logs", "Drivers"},
                  "Brevault Extra",
                  {"Drivers", "Logs", "Softwares"}};
    // The stick as the flash left it, with what the engine and the FAT driver add.
    WriteText(boot() / "bootmgr", "boot manager");
    WriteText(boot() / "efi" / "boot" / "bootx64.efi", std::string(3000, 'e'));
    WriteText(boot() / "BREVAULT", "");
    WriteText(data() / "BV" / "install.wim", std::string(70000, 'w'));
    WriteText(data() / "templates" / "Office.json", "{\"name\": \"Office\"}");
    WriteText(data() / "Logs" / "deployer.log", "engine output");
    fs::create_directories(data() / "Drivers");
    fs::create_directories(data() / "Softwares");
  }

  fs::path source(const std::string& name) const { return dir_.path() / "source" / name; }
  fs::path boot() const { return dir_.path() / "boot"; }
  fs::path data() const { return dir_.path() / "data"; }

  Result<VerifyResult> Compare(const usb::SourceDigests* kept = nullptr) {
    return usb::compareMedia(
        plan_, boot(), data(),
        [this](int64_t read, int64_t total) { reports_.emplace_back(read, total); }, kept);
  }

  testing::TempDir dir_;
  usb::VerifyPlan plan_;
  std::vector<std::pair<int64_t, int64_t>> reports_;
};

TEST_F(UsbVerifyCompareTest, AStickAsFlashedMatchesAndCountsEveryByteRead) {
  Result<VerifyResult> result = Compare();
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(Lines(*result), std::vector<std::string>{});
  EXPECT_EQ(result->filesChecked, 4);
  int64_t total = 12 + 3000 + 70000 + 18;
  EXPECT_EQ(result->bytesRead, total);
  ASSERT_FALSE(reports_.empty());
  EXPECT_EQ(reports_.back(), std::make_pair(total, total));
}

TEST_F(UsbVerifyCompareTest, NamesEveryMissingExtraAndDifferentFileByItsPathOnTheStick) {
  fs::remove(boot() / "efi" / "boot" / "bootx64.efi");
  WriteText(boot() / "efi" / "boot" / "stray.efi", "x");
  WriteText(data() / "templates" / "Office.json", "{\"name\": \"Other\"}");
  WriteText(data() / "Softwares" / "old.exe", "left over");
  // One byte changed in the middle keeps the size.
  std::string wim(70000, 'w');
  wim[35000] = 'W';
  WriteText(data() / "BV" / "install.wim", wim);
  // A folder where a file belongs is not that file.
  fs::remove(boot() / "bootmgr");
  fs::create_directories(boot() / "bootmgr");

  Result<VerifyResult> result = Compare();
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(Lines(*result), (std::vector<std::string>{
                                "different BV/install.wim",
                                "extra Softwares/old.exe",
                                "missing bootmgr",
                                "missing efi/boot/bootx64.efi",
                                "extra efi/boot/stray.efi",
                                "different templates/Office.json",
                            }));
  EXPECT_EQ(result->filesChecked, 2);
}

// The folders a flash creates empty must be there; what the engine writes into Logs and Drivers
// is no difference, a file in Softwares that the plan does not know is.
TEST_F(UsbVerifyCompareTest, AFolderTheFlashCreatesEmptyMustBeThere) {
  WriteText(data() / "Drivers" / "net" / "net.inf", "[Version]");
  fs::remove_all(data() / "Logs");
  WriteText(data() / "Logs", "a file where the folder belongs");
  fs::remove_all(data() / "Softwares");
  Result<VerifyResult> result = Compare();
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(Lines(*result), (std::vector<std::string>{"missing Logs", "missing Softwares"}));

  fs::remove(data() / "Logs");
  fs::create_directories(data() / "Logs");
  WriteText(data() / "Softwares" / "setup.exe", "not flashed");
  result = Compare();
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(Lines(*result), (std::vector<std::string>{"extra Softwares/setup.exe"}));
}

TEST_F(UsbVerifyCompareTest, AnUnreadableSourceEndsTheComparisonWithItsPath) {
  fs::remove(source("install.wim"));
  Result<VerifyResult> result = Compare();
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message(),
              ::testing::StartsWith("failed to read the local source of BV/install.wim: "));
}

// A digest the flash kept stands for its source while the source keeps its stamp (a wrong one
// shows that the source was not read); a source replaced since is read again; the stick itself is
// always read.
TEST_F(UsbVerifyCompareTest, AKeptDigestStandsForAnUnchangedSourceAndTheStickIsAlwaysRead) {
  const std::string wim(70000, 'w');
  struct Case {
    const char* name;
    std::string keptBytes;  // what the kept digest is of
    std::function<void()> change;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"unchanged source: its kept digest is used",
       "not the source",
       [] {},
       {"different BV/install.wim"}},
      {"source replaced by one of the same size and time: read again",
       "not the source",
       [&] {
         auto modified = fs::last_write_time(source("install.wim"));
         WriteText(dir_.path() / "new.wim", wim);
         fs::rename(dir_.path() / "new.wim", source("install.wim"));
         fs::last_write_time(source("install.wim"), modified);
       },
       {}},
      {"stick changed after the flash",
       wim,
       [&] {
         std::string changed = wim;
         changed[35000] = 'W';
         WriteText(data() / "BV" / "install.wim", changed);
       },
       {"different BV/install.wim"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<platform::FileStamp> stamp = platform::StampOf(source("install.wim"));
    ASSERT_TRUE(stamp);
    usb::SourceDigests kept;
    kept.Keep(source("install.wim"), {*stamp, Sha256(c.keptBytes)});
    c.change();
    reports_.clear();
    Result<VerifyResult> result = Compare(&kept);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(Lines(*result), c.lines);
    EXPECT_EQ(result->bytesRead, 12 + 3000 + 70000 + 18);
    WriteText(data() / "BV" / "install.wim", wim);
  }
}

// The stick pulled while a file is read: the files after it cannot be opened any more, and the
// comparison ends with one it failed on instead of calling the rest missing. More small files
// than readers, so some are still to be opened when the stick goes.
TEST_F(UsbVerifyCompareTest, AStickPulledMidReadEndsTheComparisonWithTheFileItFailedOn) {
  for (int i = 0; i < 12; ++i) {
    std::string name = "Softwares/tool" + std::to_string(i) + ".exe";
    WriteText(source(name), "tool");
    WriteText(data() / name, "tool");
    plan_.data.files[name] = {source(name), {}};
  }
  std::atomic<bool> pulled = false;
  Result<VerifyResult> result = usb::compareMedia(
      plan_, boot(), data(),
      [this, &pulled](int64_t, int64_t) {
        if (pulled.exchange(true)) return;
        fs::rename(data(), dir_.path() / "gone");
      },
      nullptr);
  ASSERT_TRUE(pulled);
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message(),
              ::testing::MatchesRegex("failed to read (BV|templates|Softwares)/.* back from the "
                                      "stick: .*"));
}

}  // namespace
}  // namespace brevault

// GetFlashStatus: a window opened while a flash or read-back runs finds it there with its latest
// progress, and afterwards how it ended; a run that never got the media does not hide the one
// that has it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>

#include "app/app.h"
#include "app/events.h"
#include "app/operation_guards.h"
#include "platform/admin.h"
#include "support/lock_holder.h"
#include "unit/usb_flash_setting.h"
#include "usb/drives.h"
#include "usb/flash.h"
#include "usb/run_record.h"
#include "usb/verify.h"

namespace brevault {
namespace {

using testing::FlashSetting;
using ::testing::HasSubstr;
using testing::WriteText;

// Watches the events of a run: the status as a window reads it at the first progress report, and
// at the end the report sent and whether the next run could have started then.
struct RunWatch {
  explicit RunWatch(App& app) {
    emitEvent = [this, &app](App*, std::string_view name, const Json& payload) {
      std::lock_guard lock(mu);
      if (name.ends_with("-progress") && !duringRun) duringRun = Json(GetFlashStatus(app));
      if (name.ends_with(":finished")) {
        finishedEvents.push_back(std::string(name));
        finished = payload;
        mediaFreeAtEnd = tryLockFlashOperation(app).has_value();
        flashFlagAtEnd = app.flashInProgress;
      }
    };
  }
  ~RunWatch() { emitEvent = EmitToSink; }

  std::mutex mu;
  std::optional<Json> duringRun;
  std::vector<std::string> finishedEvents;
  Json finished;
  bool mediaFreeAtEnd = false;
  bool flashFlagAtEnd = true;
};

class UsbFlashStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saveAdmin_ = platform::isUserAnAdmin;
    platform::isUserAnAdmin = [] { return true; };
    Result<std::vector<USBDriveInfo>> listed = ListUsbDrives(s_.app);
    ASSERT_TRUE(listed && listed->size() == 1);
    drive_ = listed->front();
  }
  void TearDown() override { platform::isUserAnAdmin = saveAdmin_; }

  Json Report() { return Json(GetFlashStatus(s_.app)); }

  std::function<bool()> saveAdmin_;
  FlashSetting s_;
  USBDriveInfo drive_;
};

TEST_F(UsbFlashStatusTest, ReportsTheRunningFlashThenHowItEnded) {
  EXPECT_EQ(Report(), Json::parse(R"({"flash": null, "verify": null})"));
  // The stick is swapped after the listing: the flash stops at the re-identification, after its
  // first progress report.
  WriteText(s_.usbDir() / "stick.json", Json{{"image", "stick.img"}, {"serial", "BV0002"}}.dump());
  RunWatch watch(s_.app);
  Status flashed = FlashUSB(s_.app, drive_, {"Office", "Lab"});
  ASSERT_FALSE(flashed);

  ASSERT_TRUE(watch.duringRun);
  const Json& running = (*watch.duringRun)["flash"];
  EXPECT_EQ(running["number"], 1);
  EXPECT_EQ(running["kind"], "flash");
  EXPECT_EQ(running["state"], "running");
  EXPECT_EQ(running["drive"], Json(drive_));
  EXPECT_EQ(running["templates"], Json::array({"Office", "Lab"}));
  EXPECT_EQ(running["stage"], "Verifying drive");
  EXPECT_EQ(running["percent"], 0);
  EXPECT_EQ(running["message"], "Verifying the selected USB drive is still connected");
  EXPECT_EQ((*watch.duringRun)["verify"], nullptr);

  Json ended = Report()["flash"];
  EXPECT_EQ(ended["state"], "failed");
  EXPECT_EQ(ended["error"], flashed.error().message());
  EXPECT_EQ(ended["number"], 1);
  EXPECT_EQ(ended["verification"], nullptr);
  // The end is told with the same report, once the next run can start.
  EXPECT_EQ(watch.finishedEvents, std::vector<std::string>{"flash:finished"});
  EXPECT_EQ(watch.finished, ended);
  EXPECT_TRUE(watch.mediaFreeAtEnd);
  EXPECT_FALSE(watch.flashFlagAtEnd);
}

TEST_F(UsbFlashStatusTest, ARunRefusedBeforeItHoldsTheMediaLeavesTheReportAlone) {
  RunWatch watch(s_.app);
  ASSERT_FALSE(FlashUSB(s_.app, drive_, {"Missing"}));
  Json first = Report();
  ASSERT_EQ(first["flash"]["number"], 1);
  EXPECT_THAT(first["flash"]["error"].get<std::string>(),
              HasSubstr("deployment template \"Missing\" does not exist"));

  {
    // Another flash holds the media: its report is what a window must keep seeing.
    testing::LockHolder other(s_.app.flashMsuMu);
    EXPECT_FALSE(FlashUSB(s_.app, drive_, {"Office"}));
    EXPECT_FALSE(VerifyUSB(s_.app, drive_, {"Office"}));
  }
  platform::isUserAnAdmin = [] { return false; };
  EXPECT_FALSE(FlashUSB(s_.app, drive_, {"Office"}));
  EXPECT_FALSE(VerifyUSB(s_.app, drive_, {"Office"}));
  EXPECT_EQ(Report(), first);
  EXPECT_EQ(watch.finishedEvents.size(), 1u);
}

TEST_F(UsbFlashStatusTest, AReadBackIsReportedBesideTheFlashBeforeIt) {
  ASSERT_FALSE(FlashUSB(s_.app, drive_, {"Missing"}));
  RunWatch watch(s_.app);
  USBDriveInfo weak = drive_;
  weak.serial.clear();
  Result<VerifyResult> verified = VerifyUSB(s_.app, weak, {"Office"});
  ASSERT_FALSE(verified);

  Json status = Report();
  EXPECT_EQ(status["flash"]["number"], 1);
  const Json& verify = status["verify"];
  EXPECT_EQ(verify["number"], 2);
  EXPECT_EQ(verify["kind"], "verify");
  EXPECT_EQ(verify["state"], "failed");
  EXPECT_EQ(verify["drive"], Json(weak));
  EXPECT_EQ(verify["error"], verified.error().message());
  EXPECT_EQ(verify["verification"], nullptr);
  EXPECT_EQ(watch.finishedEvents, std::vector<std::string>{"verify:finished"});
  EXPECT_EQ(watch.finished, verify);
  EXPECT_TRUE(watch.mediaFreeAtEnd);
}

// A run tells its end after it freed the media, when the next run may already have started.
TEST_F(UsbFlashStatusTest, AnEndToldLateLeavesTheNextRunShown) {
  RunWatch watch(s_.app);
  std::optional<usb::RunRecord> first;
  first.emplace(s_.app, usb::RunKind::kFlash, drive_, std::vector<std::string>{"Office"});
  usb::RunRecord next(s_.app, usb::RunKind::kFlash, drive_, {"Lab"});
  next.Progress("Partitioning drive", 12, "Creating partitions and formatting...");
  first->Finish(Status(Fail("partitioning failed: diskpart failed")));
  first.reset();

  Json shown = Report()["flash"];
  EXPECT_EQ(shown["number"], 2);
  EXPECT_EQ(shown["state"], "running");
  EXPECT_EQ(shown["stage"], "Partitioning drive");
  EXPECT_EQ(watch.finished["number"], 1);
  EXPECT_EQ(watch.finished["error"], "partitioning failed: diskpart failed");
  EXPECT_EQ(watch.finishedEvents.size(), 1u);
}

}  // namespace
}  // namespace brevault

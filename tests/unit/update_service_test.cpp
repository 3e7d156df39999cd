// The self-update methods over a scripted update facility: configuration, the guards, the
// update-flow lock, the busy table on restart, and the status built from the notifications.
#include <gtest/gtest.h>

#include <future>

#include "app/app.h"
#include "common/crypto.h"
#include "support/event_log.h"
#include "update/feed_updater.h"
#include "update/update_service.h"
#include "update/update_status.h"

namespace brevault {
namespace {

// Scripted facility: a state word set by the test, a check that can be held open, a restart
// that fails (the real one would replace this process).
class FakeUpdater : public Updater {
 public:
  Status Check(std::stop_token) override {
    ++checks;
    Notify({.kind = UpdateNotificationKind::kCheckStarted});
    if (holdCheck) {
      checkEntered.set_value();
      releaseCheck.get_future().wait();
    }
    return Ok();
  }
  Status DownloadAndInstall(std::stop_token) override {
    ++downloads;
    return Ok();
  }
  Status Restart() override {
    ++restarts;
    return Fail("failed to restart into the update: exec /opt/brevault: permission denied");
  }
  std::string State() const override { return state; }
  void Subscribe(UpdateListener listener) override { listeners.push_back(std::move(listener)); }

  void Notify(const UpdateNotification& notification) {
    for (const UpdateListener& listener : listeners) listener(notification);
  }

  std::string state = "idle";
  int checks = 0, downloads = 0, restarts = 0;
  bool holdCheck = false;
  std::promise<void> checkEntered, releaseCheck;
  std::vector<UpdateListener> listeners;
  UpdaterOptions options;
};

const std::string kKey = Base64Encode(std::string(32, 'k'));

UpdateSettings Release() {
  return {.version = "1.2.0",
          .feedUrl = "https://updates.example.com/brevault/latest.json",
          .publicKeyText = kKey};
}

class UpdateServiceTest : public ::testing::Test {
 protected:
  Status Configure(const UpdateSettings& settings) {
    return configureUpdater(app_, settings, [this](const UpdaterOptions& options) {
      fake_->options = options;
      return Result<std::shared_ptr<Updater>>(fake_);
    });
  }
  void SetUp() override { app_.app = &sink_; }
  void TearDown() override { ShutdownUpdater(app_); }

  struct NullSink : EventSink {
    void Emit(std::string_view, const Json&) override {}
  } sink_;
  testing::EventLog events_;
  std::shared_ptr<FakeUpdater> fake_ = std::make_shared<FakeUpdater>();
  App app_;
};

TEST_F(UpdateServiceTest, ConfigurationFailuresStopStartUp) {
  struct Case {
    const char* name;
    UpdateSettings settings;
    std::string error;
  };
  UpdateSettings noKey = Release(), shortKey = Release(), plainHttp = Release(),
                 wrongPath = Release();
  noKey.publicKeyText = "  ";
  shortKey.publicKeyText = Base64Encode(std::string(31, 'k'));
  plainHttp.feedUrl = "http://updates.example.com/latest.json";
  wrongPath.feedUrl = "https://updates.example.com/feed.json";
  const Case cases[] = {
      {"release build without a key", noKey,
       "updater public key is required for production builds"},
      {"key of 31 bytes", shortKey, "updater public key must decode to 32 bytes"},
      {"plain http feed", plainHttp,
       "create update provider: address \"http://updates.example.com/latest.json\" must use "
       "https"},
      {"feed not at latest.json", wrongPath,
       "create update provider: feed address \"https://updates.example.com/feed.json\" must end "
       "in \"/latest.json\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    Status configured = configureUpdater(app, c.settings, [](const UpdaterOptions&) {
      return Result<std::shared_ptr<Updater>>(std::make_shared<FakeUpdater>());
    });
    ASSERT_FALSE(configured);
    EXPECT_EQ(configured.error().message(), c.error);
  }
  Status failing = configureUpdater(app_, Release(), [](const UpdaterOptions&) {
    return Result<std::shared_ptr<Updater>>(Fail("no executable"));
  });
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().message(), "initialize updater: no executable");
}

TEST_F(UpdateServiceTest, ConfigurationHandsTheFacilityItsSettings) {
  ASSERT_TRUE(Configure(Release()));
  EXPECT_EQ(fake_->options.currentVersion, "1.2.0");
  ASSERT_EQ(fake_->options.providers.size(), 1u);
  EXPECT_EQ(fake_->options.providers[0].feedUrl, Release().feedUrl);
  EXPECT_EQ(fake_->options.providers[0].channel, "stable");
  EXPECT_EQ(fake_->options.publicKey, std::string(32, 'k'));
  EXPECT_EQ(fake_->options.checkInterval.count(), 0);
  EXPECT_FALSE(fake_->options.showWindow);
  EXPECT_EQ(Json(GetUpdateStatus(app_)), (Json{{"currentVersion", "1.2.0"},
                                               {"state", "idle"},
                                               {"downloadedBytes", 0},
                                               {"totalBytes", 0},
                                               {"progress", 0},
                                               {"canRestart", false},
                                               {"canCheck", true}}));
}

TEST_F(UpdateServiceTest, DevelopmentBuildStartsWithoutKeyAndRefusesEveryAction) {
  ASSERT_TRUE(Configure(UpdateSettings{}));
  StartAutomaticUpdateCheck(app_);
  fake_->state = "ready";
  const std::string refused = "automatic updates are disabled in development builds";
  for (Status status :
       {startUpdateCheck(app_), CheckForUpdates(app_), DownloadUpdate(app_), RestartUpdate(app_)}) {
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), refused);
  }
  EXPECT_EQ(fake_->checks + fake_->downloads + fake_->restarts, 0);
  // Said in the status, so the screen disables the check instead of letting it fail.
  UpdateStatus status = GetUpdateStatus(app_);
  EXPECT_FALSE(status.canCheck);
  EXPECT_EQ(status.cannotCheckReason,
            "This build of Brevault has no update feed configured, so it cannot check for "
            "updates.");
}

// The screen, `--version` and the start-up log line all show the program's version (the last
// two are checked on the program itself in the command-line tests).
TEST_F(UpdateServiceTest, TheStatusShowsTheProgramsVersion) {
  EXPECT_EQ(kProgramVersion, BREVAULT_VERSION);
  EXPECT_EQ(ProgramTitle(), std::string("Brevault ") + BREVAULT_VERSION);
  EXPECT_EQ(GetUpdateStatus(app_).currentVersion, kProgramVersion);
  for (const UpdateSettings& settings : {UpdateSettings{}, BuiltInUpdateSettings()}) {
    App app;
    ASSERT_TRUE(configureUpdater(app, settings, [](const UpdaterOptions& options) {
      EXPECT_EQ(options.currentVersion, kProgramVersion);
      return Result<std::shared_ptr<Updater>>(std::make_shared<FakeUpdater>());
    }));
    EXPECT_EQ(GetUpdateStatus(app).currentVersion, kProgramVersion);
  }
}

TEST_F(UpdateServiceTest, ActionsNeedTheApplication) {
  ASSERT_TRUE(Configure(Release()));
  app_.app = nullptr;
  for (Status status : {CheckForUpdates(app_), DownloadUpdate(app_), RestartUpdate(app_)}) {
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), "application is not initialized");
  }
}

TEST_F(UpdateServiceTest, OneCheckOrDownloadAtATime) {
  ASSERT_TRUE(Configure(Release()));
  fake_->holdCheck = true;
  ASSERT_TRUE(startUpdateCheck(app_));
  fake_->checkEntered.get_future().wait();
  fake_->state = "available";
  for (Status status : {CheckForUpdates(app_), DownloadUpdate(app_), startUpdateCheck(app_)}) {
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), "an update operation is already in progress");
  }
  fake_->releaseCheck.set_value();
  app_.update.automaticCheck.join();
  fake_->holdCheck = false;
  EXPECT_TRUE(CheckForUpdates(app_));
  EXPECT_TRUE(DownloadUpdate(app_));
  EXPECT_EQ(fake_->checks, 2);
  EXPECT_EQ(fake_->downloads, 1);
}

TEST_F(UpdateServiceTest, DownloadAndRestartNeedTheFacilityState) {
  ASSERT_TRUE(Configure(Release()));
  for (const char* state : {"idle", "up-to-date", "ready", "error"}) {
    fake_->state = state;
    Status download = DownloadUpdate(app_);
    ASSERT_FALSE(download);
    EXPECT_EQ(download.error().message(), "no update is available to download");
  }
  fake_->state = "available";
  Status restart = RestartUpdate(app_);
  ASSERT_FALSE(restart);
  EXPECT_TRUE(restart.error().Is(ErrNothingToRestart));
  EXPECT_EQ(fake_->downloads + fake_->restarts, 0);
}

TEST_F(UpdateServiceTest, RestartDuringAFlashIsRefusedWithTheBusyText) {
  ASSERT_TRUE(Configure(Release()));
  fake_->state = "ready";
  fake_->Notify({.kind = UpdateNotificationKind::kUpdateReady});
  EXPECT_TRUE(GetUpdateStatus(app_).canRestart);

  app_.flashInProgress = true;
  const std::string busy =
      "USB Flash In Progress: USB flashing is still in progress. Wait for it to complete before "
      "applying an update.";
  Status refused = RestartUpdate(app_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), busy);
  EXPECT_EQ(fake_->restarts, 0);
  UpdateStatus status = GetUpdateStatus(app_);
  EXPECT_EQ(status.state, "ready");
  EXPECT_FALSE(status.canRestart);
  EXPECT_EQ(status.busyReason, busy);
  EXPECT_EQ(status.errorStage, "");

  app_.flashInProgress = false;
  EXPECT_TRUE(GetUpdateStatus(app_).canRestart);
  EXPECT_EQ(GetUpdateStatus(app_).busyReason, "");
}

TEST_F(UpdateServiceTest, FailedRestartRecordsTheStageAndKeepsTheState) {
  ASSERT_TRUE(Configure(Release()));
  fake_->state = "ready";
  fake_->Notify({.kind = UpdateNotificationKind::kUpdateReady});
  Status restart = RestartUpdate(app_);
  ASSERT_FALSE(restart);
  EXPECT_EQ(fake_->restarts, 1);
  UpdateStatus status = GetUpdateStatus(app_);
  EXPECT_EQ(status.state, "ready");
  EXPECT_EQ(status.errorStage, "restart");
  EXPECT_EQ(status.error, restart.error().message());
}

TEST_F(UpdateServiceTest, NotificationsReachTheStatusAndTheFrontEnd) {
  ASSERT_TRUE(Configure(Release()));
  fake_->Notify(
      {.kind = UpdateNotificationKind::kDownloadProgress, .progress = DownloadProgress{512, 1000}});
  fake_->Notify({.kind = UpdateNotificationKind::kError,
                 .failure = UpdateFailure{"download", "failed to download update: timed out"}});
  UpdateStatus status = GetUpdateStatus(app_);
  EXPECT_EQ(status.state, "error");
  EXPECT_EQ(status.progress, 51);
  EXPECT_EQ(status.error, "failed to download update: timed out");
  EXPECT_EQ(events_.Named("updater:download-progress"),
            std::vector<Json>{(Json{{"progress", {{"written", 512}, {"total", 1000}}}})});
  EXPECT_EQ(events_.Named("updater:error"),
            std::vector<Json>{(Json{
                {"error",
                 {{"stage", "download"}, {"message", "failed to download update: timed out"}}}})});
}

}  // namespace
}  // namespace brevault

// The refusals of an update injection, all before DISM would run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "app/app.h"
#include "app/events.h"
#include "image/dism_runner.h"
#include "image/injection_record.h"
#include "image/msu_injection.h"
#include "platform/admin.h"
#include "platform/file_system.h"
#include "support/lock_holder.h"
#include "support/operation_run.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

using testing::LockHolder;
using testing::ScopedDataHome;

// Replaces the global event emitter and admin check, and puts a folder holding a failing dism
// script first on PATH. TearDown restores all three.
class ImageMsuGuards : public ::testing::Test {
 protected:
  void SetUp() override {
    savedEmit_ = emitEvent;
    savedAdmin_ = platform::isUserAnAdmin;
    // Only event names are kept, under eventsMu_, which Events() also takes.
    emitEvent = [this](App*, std::string_view name, const Json&) {
      std::lock_guard lock(eventsMu_);
      events_.emplace_back(name);
    };
    platform::isUserAnAdmin = [] { return true; };
    package_ = home_.home() / "kb5034123.msu";
    ASSERT_TRUE(platform::WriteFile(package_, "msu"));
    // A DISM to be found; the refusals here all come before it would run.
    savedPath_ = std::getenv("PATH");
    fs::path bin = home_.home() / "bin";
    ASSERT_TRUE(platform::MakeDirs(bin));
    ASSERT_TRUE(platform::WriteFile(bin / "dism", "#!/bin/sh\nexit 1\n", 0755));
    // With bin first on PATH, this dism is found, so DISM counts as available.
    setenv("PATH", (bin.string() + ":" + savedPath_).c_str(), 1);
  }
  void TearDown() override {
    emitEvent = savedEmit_;
    platform::isUserAnAdmin = savedAdmin_;
    setenv("PATH", savedPath_.c_str(), 1);
  }

  std::vector<std::string> Events() {
    std::lock_guard lock(eventsMu_);
    return events_;
  }
  std::string Inject() {
    Status injected = InjectMsu(app_, package_.string());
    // An empty string means success, so tests compare the message directly.
    return injected ? "" : injected.error().message();
  }
  // The fixed error the refusal wraps, as callers recognise it.
  std::string Cause() {
    Status injected = InjectMsu(app_, package_.string());
    if (injected) return "none";
    if (injected.error().Is(ErrMsuAlreadyInjected)) return "already injected";
    if (injected.error().Is(ErrMsuRecoveryRequired)) return "recovery required";
    return "other";
  }
  // After every refusal nothing may stay held or marked.
  void ExpectReleased() {
    // If try_lock succeeds, no refusal left the flash lock held. It is unlocked at once so later
    // calls can take it.
    EXPECT_TRUE(app_.flashMsuMu.try_lock());
    app_.flashMsuMu.unlock();
    std::lock_guard lock(app_.image.msuMu);
    EXPECT_FALSE(app_.image.msuInProgress);
    EXPECT_EQ(app_.image.msuCurrentFileName, "");
  }

  ScopedDataHome home_;
  App app_;
  fs::path package_;
  EmitFunction savedEmit_;
  std::function<bool()> savedAdmin_;
  std::string savedPath_;
  std::mutex eventsMu_;
  std::vector<std::string> events_;
};

TEST_F(ImageMsuGuards, RefusalsBeforeTheMarkEmitNothing) {
  // The empty path is refused first, needing neither rights nor locks.
  EXPECT_EQ(InjectMsu(app_, "").error().message(), "source path is empty");

  {
    // Without administrator rights the refusal comes before the lock is even tried.
    LockHolder flash(app_.flashMsuMu);
    // With the flash lock held, this call shows the admin check comes before the lock attempt. The
    // next call shows a held lock is refused rather than waited on.
    platform::isUserAnAdmin = [] { return false; };
    EXPECT_EQ(Inject(), "administrator privileges required to inject an MSU");
    platform::isUserAnAdmin = [] { return true; };
    EXPECT_EQ(Inject(), "MSU injection cannot start while USB flash is in progress");
  }
  ExpectReleased();

  app_.image.msuInProgress = true;
  EXPECT_EQ(Inject(), "MSU injection is already in progress");
  app_.image.msuInProgress = false;

  app_.image.msuInjectedName = "earlier.msu";
  // The name recorded in msuInjectedName appears in the refusal.
  EXPECT_EQ(Inject(),
            "MSU injection has already completed: earlier.msu; delete the ISO in Step 1 and "
            "reimport it before injecting another update");
  // The refusal wraps ErrMsuAlreadyInjected, so callers can match it without text.
  EXPECT_EQ(Cause(), "already injected");
  app_.image.msuInjectedName.clear();
  ExpectReleased();
  // None of these refusals emit events, so all of them come before the run is marked started.
  EXPECT_TRUE(Events().empty());
}

TEST_F(ImageMsuGuards, TheRecordOnDiskRefusesAndFillsTheStatus) {
  MsuInjectionRecord completed;
  completed.state = "completed";
  completed.fileName = "done.msu";
  completed.injectedAt = *RecordTime::Parse("2025-03-05T16:07:12Z");
  ASSERT_TRUE(saveMsuInjectionRecord(completed));
  // A completed record on disk refuses even with msuInjectedName empty. Loading it fills the name
  // and the time, which is written back in the form it was parsed from.
  EXPECT_TRUE(Inject().starts_with("MSU injection has already completed: done.msu on "));
  EXPECT_EQ(Cause(), "already injected");
  EXPECT_EQ(app_.image.msuInjectedName, "done.msu");
  EXPECT_EQ(app_.image.msuInjectedAt, "2025-03-05T16:07:12Z");
  app_.image.msuInjectedName.clear();

  ASSERT_TRUE(BeginMsuInjectionRecord("cut.msu"));
  // A begun but unfinished record refuses as needing recovery, and the status call itself fails
  // with ErrMsuRecoveryRequired.
  EXPECT_TRUE(
      Inject().starts_with("MSU injection requires recovery: an unfinished MSU operation "
                           "for cut.msu may have modified install.wim"));
  EXPECT_EQ(Cause(), "recovery required");
  auto status = GetMsuInjectStatus(app_);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().message().starts_with("MSU injection requires recovery"));
  EXPECT_TRUE(status.error().Is(ErrMsuRecoveryRequired));

  ASSERT_TRUE(platform::WriteFile(home_.root() / "iso" / "msu-injection.json", "[]"));
  // A record that is valid JSON but an array is reported as unparsable.
  EXPECT_TRUE(Inject().starts_with("failed to parse MSU injection record: "));
  ExpectReleased();
  EXPECT_TRUE(Events().empty());
}

// These refusals come after the run is marked, so each must send started first and finished last
// and still release everything.
TEST_F(ImageMsuGuards, RefusalsAfterTheMarkAreFinishedProperly) {
  struct Case {
    std::function<void()> arrange;
    std::string error;
  };
  std::shared_ptr<Operation::Run> exportRun;
  // Each case builds on the one before. The first holds a WIM selection run, the second releases
  // it and points at a missing package, and the third restores the package so the missing
  // install.wim refuses.
  std::vector<Case> cases = {
      {[&] { exportRun = testing::HoldRun(app_.image.selectWim); },
       "WIM image selection is in progress, please wait for it to complete before injecting "
       "MSU"},
      {[&] {
         exportRun.reset();
         package_ = home_.home() / "absent.msu";
       },
       "selected MSU file not found: lstat "},
      {[&] { package_ = home_.home() / "kb5034123.msu"; },
       "install.wim not found — please import and extract a Windows 11 ISO first: lstat "},
  };
  for (const Case& c : cases) {
    events_.clear();
    c.arrange();
    std::string error = Inject();
    EXPECT_TRUE(error.starts_with(c.error)) << error;
    EXPECT_EQ(Events().front(), "msu-inject:started");
    EXPECT_EQ(Events().back(), "msu-inject:finished");
    ExpectReleased();
  }
  // None of these refusals wrote an injection record.
  EXPECT_FALSE(platform::Lstat(home_.root() / "iso" / "msu-injection.json"));
  auto status = GetMsuInjectStatus(app_);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->inProgress);
  EXPECT_EQ(status->progress, 0);
  // injectionAvailable is true because the dism script is on PATH.
  EXPECT_EQ(Json(*status).dump(),
            R"({"inProgress":false,"injectedFileName":"","injectedAt":"","progress":0,)"
            R"("currentFileName":"","injectionAvailable":true,"injectionUnavailableReason":""})");
}

TEST_F(ImageMsuGuards, WithoutDismTheStatusSaysWhyAndTheInjectionRefusesFirst) {
  const std::string why = "Update injection needs Windows' DISM, which this system does not have";
  // PATH now names a folder that does not exist, so no dism can be found.
  setenv("PATH", (home_.home() / "no-tools").c_str(), 1);
  auto status = GetMsuInjectStatus(app_);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_FALSE(status->injectionAvailable);
  EXPECT_EQ(status->injectionUnavailableReason, why);
  {
    // Neither administrator rights nor a free lock would help: this refusal comes first.
    LockHolder flash(app_.flashMsuMu);
    // Both the admin check and the flash lock would refuse here, yet the DISM message is returned,
    // so its check comes first.
    platform::isUserAnAdmin = [] { return false; };
    Status injected = InjectMsu(app_, package_.string());
    ASSERT_FALSE(injected);
    EXPECT_EQ(injected.error().message(), why);
    EXPECT_TRUE(injected.error().Is(ErrDismUnavailable));
    // IsRefusal classes a missing DISM among the refusals.
    EXPECT_TRUE(IsRefusal(injected.error()));
  }
  ExpectReleased();
  EXPECT_TRUE(Events().empty());
  EXPECT_FALSE(platform::Lstat(home_.root() / "iso" / "msu-injection.json"));
}

}  // namespace
}  // namespace brevault

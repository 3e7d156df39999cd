/*
 * Exercises Operation, which allows one run at a time. TryStart hands out a scoped Operation::Run,
 * and the run ends when that object is destroyed; it tracks a percent and a subject and emits
 * progress and finished events through emitEvent, which EventLog records for the tests. Each test
 * checks Running() while a Run is alive and again after it is gone. An optional DataRootMutex
 * given at construction is taken by TryStart and released when the run ends.
 */
#include "app/operation.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <stdexcept>

#include "app/data_root_mutex.h"
#include "support/event_log.h"
#include "support/lock_holder.h"

namespace brevault {
namespace {

using testing::EventLog;

// A mutex is only ever tried from a thread that does not hold it.
bool BusyToAnotherThread(DataRootMutex& mutex) {
  return std::async(std::launch::async, [&mutex] { return mutex.IsBusy(); }).get();
}

// The progress and finished events get distinct names so that events.Named can pick out each kind;
// by default there is no run lock.
Operation MakeCopyJob(DataRootMutex* runLock = nullptr) {
  return Operation({.progress = "copy:progress", .finished = "copy:finished"}, runLock);
}

TEST(Operation, OneRunAtATimeAndTheEndFreesTheMarkBeforeItIsHeard) {
  EventLog events;
  Operation job({.progress = "", .finished = "copy:finished"});
  std::optional<bool> runningWhenHeard;
  // Records Running() at the moment the finished event is emitted, which shows the busy mark is
  // cleared before listeners hear about the end.
  emitEvent = [&](App*, std::string_view name, const Json&) {
    if (name == "copy:finished") runningWhenHeard = job.Running();
  };
  {
    // The subject is kept for the whole run, and its fields lead every event payload.
    std::optional<Operation::Run> run = job.TryStart(nullptr, Json{{"filename", "a.iso"}});
    ASSERT_TRUE(run.has_value());
    EXPECT_TRUE(job.Running());
    // A second TryStart while the first Run is alive yields an empty optional rather than waiting.
    EXPECT_FALSE(job.TryStart(nullptr).has_value());
  }
  EXPECT_EQ(runningWhenHeard, false);
  EXPECT_FALSE(job.Running());
  EXPECT_TRUE(job.TryStart(nullptr).has_value());
}

TEST(Operation, PercentOnlyGoesForwardAndEventsCarryTheSubject) {
  EventLog events;
  Operation job = MakeCopyJob();
  {
    std::optional<Operation::Run> run = job.TryStart(nullptr, Json{{"filename", "a.iso"}});
    ASSERT_TRUE(run.has_value());
    // Advance returns true only when the percent strictly rises. Here 0 is new, 40 rises, and the
    // repeated 40 and the lower 12 are both dropped without emitting, which the count of two
    // progress events confirms.
    EXPECT_TRUE(run->Advance(0));
    EXPECT_TRUE(run->Advance(40, Json{{"bytesCopied", 4}}));
    EXPECT_FALSE(run->Advance(40));
    EXPECT_FALSE(run->Advance(12));
    EXPECT_EQ(job.Current().percent, 40);
    EXPECT_EQ(job.Current().subject, (Json{{"filename", "a.iso"}}));
    run->SetOutcome(Json{{"success", true}});
  }
  std::vector<Json> progress = events.Named("copy:progress");
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0], (Json{{"filename", "a.iso"}, {"percent", 0}}));
  // Extra fields given to Advance follow filename and percent in the progress payload.
  EXPECT_EQ(progress[1], (Json{{"filename", "a.iso"}, {"percent", 40}, {"bytesCopied", 4}}));
  EXPECT_EQ(events.Named("copy:finished"),
            (std::vector<Json>{Json{{"filename", "a.iso"}, {"success", true}}}));
  // A new run starts from nothing.
  std::optional<Operation::Run> next = job.TryStart(nullptr);
  // The previous run's 40 does not carry over, so Advance(0) counts as a rise again.
  EXPECT_EQ(job.Current().percent, 0);
  EXPECT_TRUE(next->Advance(0));
}

TEST(Operation, AnExceptionOrAMoveEndsTheRunExactlyOnce) {
  EventLog events;
  Operation job = MakeCopyJob();
  try {
    std::optional<Operation::Run> run = job.TryStart(nullptr);
    // The moved-from Run inside the optional no longer owns the run, so resetting it leaves the
    // job running. Only destroying moved, while the exception unwinds the try block, ends it.
    Operation::Run moved = std::move(*run);
    run.reset();
    EXPECT_TRUE(job.Running());
    throw std::runtime_error("copy failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(job.Running());
  // Two Run objects were destroyed, yet exactly one finished event was emitted.
  EXPECT_EQ(events.Named("copy:finished").size(), 1u);
}

TEST(Operation, ARunLockHeldElsewhereRefusesAndIsFreedAtTheEnd) {
  DataRootMutex runLock(kIsoExtractionSlot);
  Operation job = MakeCopyJob(&runLock);
  {
    // While another holder owns the run lock, TryStart refuses and the operation stays idle.
    testing::LockHolder other(runLock);
    EXPECT_FALSE(job.TryStart(nullptr).has_value());
    EXPECT_FALSE(job.Running());
  }
  {
    std::optional<Operation::Run> run = job.TryStart(nullptr);
    ASSERT_TRUE(run.has_value());
    // The run holds the lock for its whole lifetime and gives it up when run leaves scope.
    EXPECT_TRUE(BusyToAnotherThread(runLock));
  }
  EXPECT_FALSE(BusyToAnotherThread(runLock));
}

}  // namespace
}  // namespace brevault

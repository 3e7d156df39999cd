/*
 * Checks activeOperationWarning, which names the first busy operation in a fixed order, and the
 * two try-lock helpers for media operations. Rows lists each busy condition in that order, with a
 * lambda that makes it true on a given App. Flags are set directly, locks are held by a LockHolder
 * kept alive through the returned shared_ptr<void>, and runs are held through HoldRun. The tests
 * cover each row alone, each row with all later rows busy, an idle App, and how MSU state and the
 * media lock decide the try-lock errors.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/app.h"
#include "app/operation_guards.h"
#include "support/lock_holder.h"
#include "support/operation_run.h"

namespace brevault {
namespace {

using testing::LockHolder;

// Sets the flag while holding its matching mutex.
void SetFlag(std::mutex& mu, bool& flag, bool value) {
  std::lock_guard lock(mu);
  flag = value;
}

// Each row's condition, made true on a fresh App; held locks live as long as the returned handle.
struct Row {
  const char* title;
  std::function<std::shared_ptr<void>(App&)> makeBusy;
};

// Wraps a held object in a type-erased shared_ptr whose deleter destroys it as T, so its lock is
// released when the last copy goes away.
template <typename T>
std::shared_ptr<void> Keep(T* held) {
  return std::shared_ptr<void>(held, [](void* p) { delete static_cast<T*>(p); });
}

// Built once; the row order is the priority order that EachRowAloneAndEarlierRowsWin checks.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"USB Flash In Progress",
       [](App& a) {
         // Flag rows return null, since nothing has to outlive the call.
         a.flashInProgress = true;
         return nullptr;
       }},
      {"MSU Injection In Progress",
       [](App& a) {
         SetFlag(a.image.msuMu, a.image.msuInProgress, true);
         return nullptr;
       }},
      {"Media Operation In Progress", [](App& a) { return Keep(new LockHolder(a.flashMsuMu)); }},
      {"Deployment Data Operation In Progress",
       [](App& a) { return Keep(new LockHolder(a.flashMu)); }},
      {"ISO Import In Progress", [](App& a) { return testing::HoldRun(a.image.importIso); }},
      {"ISO Extraction In Progress", [](App& a) { return testing::HoldRun(a.image.extractIso); }},
      {"WIM Selection In Progress", [](App& a) { return testing::HoldRun(a.image.selectWim); }},
      {"Software Operation In Progress",
       [](App& a) {
         a.software.activeSoftwareOperations["Pkg.Id"] = true;
         return nullptr;
       }},
      {"Software Records In Use",
       [](App& a) { return Keep(new LockHolder(a.software.downloadedSoftwareRecordsMu)); }},
      {"Script Operation In Progress",
       [](App& a) { return Keep(new LockHolder(a.library.scriptsMu)); }},
      {"WinPE Driver Operation In Progress",
       [](App& a) { return Keep(new LockHolder(a.library.peDriversMu)); }},
      {"Olvi Agent In Progress",
       [](App& a) {
         SetFlag(a.agent.agentMu, a.agent.agentRunActive, true);
         return nullptr;
       }},
  };
  return rows;
}

// For each row, a fresh App with only that row busy must report that row's title. A second App
// with that row and every later row busy must still report it, so no later row outranks an earlier
// one.
TEST(OperationGuards, EachRowAloneAndEarlierRowsWin) {
  for (size_t i = 0; i < Rows().size(); ++i) {
    SCOPED_TRACE(Rows()[i].title);
    App alone;
    auto held = Rows()[i].makeBusy(alone);
    OperationWarning warning = activeOperationWarning(&alone);
    EXPECT_EQ(warning.title, Rows()[i].title);
    // Every warning's text ends with the same sentence about applying an update.
    EXPECT_TRUE(warning.text.ends_with("before applying an update.")) << warning.text;

    // With this row and every later one busy, this row still answers.
    App crowded;
    std::vector<std::shared_ptr<void>> keep;
    for (size_t j = i; j < Rows().size(); ++j) keep.push_back(Rows()[j].makeBusy(crowded));
    EXPECT_EQ(activeOperationWarning(&crowded).title, Rows()[i].title);
  }
}

TEST(OperationGuards, NothingBusyAnswersEmptyAndLeavesLocksFree) {
  // A null App is accepted and answers empty.
  EXPECT_TRUE(activeOperationWarning(nullptr).empty());
  App app;
  OperationWarning warning = activeOperationWarning(&app);
  EXPECT_TRUE(warning.empty());
  EXPECT_TRUE(warning.text.empty());
  // Checking must leave nothing held: each mutex can still be taken and each run is idle
  // afterwards.
  for (DataRootMutex* mu : {&app.flashMsuMu, &app.flashMu}) {
    ASSERT_TRUE(mu->try_lock());
    mu->unlock();
  }
  for (Operation* operation : {&app.image.importIso, &app.image.extractIso, &app.image.selectWim}) {
    EXPECT_FALSE(operation->RunningAnywhere());
  }
  for (std::mutex* mu : {&app.software.downloadedSoftwareRecordsMu, &app.library.scriptsMu,
                         &app.library.peDriversMu, &app.agent.agentMu}) {
    ASSERT_TRUE(mu->try_lock());
    mu->unlock();
  }
}

// The flash flag outranks the media lock and the data lock even while both are held.
TEST(OperationGuards, FlashAnswersRowOneEvenWithMediaAndDataLocksHeld) {
  App app;
  app.flashInProgress = true;
  LockHolder media(app.flashMsuMu), data(app.flashMu);
  EXPECT_EQ(activeOperationWarning(&app).title, "USB Flash In Progress");
}

TEST(OperationGuards, TryLocks) {
  struct Case {
    const char* name;
    bool msuRunning;
    bool mediaHeld;
    std::string flashError;
    std::string msuError;
  };
  // In both busy cases the media lock is held, and msuInProgress decides the wording. With the
  // flag set, the holder is taken to be injection; without it, flash or deletion.
  const Case cases[] = {
      {"free", false, false, "", ""},
      {"injection running", true, true, "USB flash cannot start while MSU injection is in progress",
       "MSU injection is already in progress"},
      {"flash or deletion holds the lock", false, true, "USB flash is already in progress",
       "MSU injection cannot start while USB flash is in progress"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    SetFlag(app.image.msuMu, app.image.msuInProgress, c.msuRunning);
    std::unique_ptr<LockHolder> held;
    if (c.mediaHeld) held = std::make_unique<LockHolder>(app.flashMsuMu);

    {
      // The flash lock lives only in this block, so in the free case it is released before the MSU
      // attempt.
      Result<MediaOperationLock> flash = tryLockFlashOperation(app);
      EXPECT_EQ(flash ? "" : flash.error().message(), c.flashError);
    }
    Result<MediaOperationLock> msu = tryLockMsuOperation(app);
    EXPECT_EQ(msu ? "" : msu.error().message(), c.msuError);
  }
}

// Besides their text, the errors match the named error values through Is.
TEST(OperationGuards, TryLockErrorsAreRecognisable) {
  App app;
  LockHolder held(app.flashMsuMu);
  EXPECT_TRUE(tryLockFlashOperation(app).error().Is(ErrFlashAlreadyRunning));
  EXPECT_TRUE(tryLockMsuOperation(app).error().Is(ErrMsuBlockedByFlash));
}

}  // namespace
}  // namespace brevault

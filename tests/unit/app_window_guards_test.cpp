/*
 * Tests the window-level guards around App. QuitGuardAllows and TerminationGuard refuse while an
 * operation such as ISO extraction holds its run. RouteDroppedFiles turns a drop context into a
 * named event on the App's sink, EmitEvent does nothing when there is no App or no sink, and
 * IsRunningAsAdmin asks platform::isUserAnAdmin. Busy state comes from testing::HoldRun, which
 * keeps an operation's run alive until it is reset.
 */
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/events.h"
#include "app/window_guards.h"
#include "platform/admin.h"
#include "support/lock_holder.h"
#include "support/operation_run.h"

namespace brevault {
namespace {

// Keeps every emitted name and payload, in order, for the assertions.
struct RecordingSink : EventSink {
  std::vector<std::pair<std::string, Json>> events;
  void Emit(std::string_view name, const Json& payload) override {
    events.emplace_back(std::string(name), payload);
  }
};

TEST(WindowGuards, QuitGuardShowsBusyDialogAndRefuses) {
  App app;
  std::vector<std::string> shown;
  // The guard passes a title and a text; joining them with "|" lets a single string comparison
  // check both.
  auto show = [&](const std::string& title, const std::string& text) {
    shown.push_back(title + "|" + text);
  };
  EXPECT_TRUE(QuitGuardAllows(&app, show));
  EXPECT_TRUE(shown.empty());

  auto extraction = testing::HoldRun(app.image.extractIso);
  EXPECT_FALSE(QuitGuardAllows(&app, show));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0],
            "ISO Extraction In Progress|The ISO extraction is still in progress. Wait for it to "
            "complete before applying an update.");

  // Ending the held run clears the busy state, so quitting is allowed again.
  extraction.reset();
  EXPECT_TRUE(QuitGuardAllows(&app, show));
}

TEST(WindowGuards, TerminationWaitsForASecondRequestWhileBusy) {
  App app;
  std::vector<std::string> told;
  TerminationGuard guard(&app, [&](const std::string& line) { told.push_back(line); });
  using Clock = TerminationGuard::Clock;
  Clock::time_point start = Clock::now();
  // With nothing running, the first request stops at once and tells nothing.
  EXPECT_TRUE(guard.ShouldStop(start));

  auto extraction = testing::HoldRun(app.image.extractIso);
  EXPECT_FALSE(guard.ShouldStop(start));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].starts_with("ISO Extraction In Progress: The ISO extraction is still"))
      << told[0];
  // Only a repeat within five seconds stops the program; a later one asks again.
  EXPECT_FALSE(guard.ShouldStop(start + std::chrono::seconds(6)));
  // The 6-second request came too late and asked again, which restarted the window; the 9-second
  // one falls 3 seconds after it, so it stops. The second line in told comes from the 6-second
  // refusal.
  EXPECT_TRUE(guard.ShouldStop(start + std::chrono::seconds(9)));
  EXPECT_EQ(told.size(), 2u);
}

TEST(WindowGuards, DropRouting) {
  struct Case {
    const char* name;
    Json context;
    std::string event;
    Json files;
  };
  const Json paths = {"/a/b.inf", "/c"};
  // The target id picks the event. An unknown id or missing target details emit nothing; a
  // droppedFiles that is not an array, or no droppedFiles at all, is sent as an empty array.
  const Case cases[] = {
      {"script zone",
       {{"droppedFiles", paths}, {"dropTargetDetails", {{"id", "script-assets-drop-zone"}}}},
       "script-assets:dropped",
       paths},
      {"driver zone",
       {{"droppedFiles", paths}, {"dropTargetDetails", {{"id", "winpe-drivers-drop-zone"}}}},
       "winpe-drivers:dropped",
       paths},
      {"outside both zones",
       {{"droppedFiles", paths}, {"dropTargetDetails", {{"id", "other"}}}},
       "",
       nullptr},
      {"no target details", {{"droppedFiles", paths}}, "", nullptr},
      {"files of another type count as none",
       {{"droppedFiles", "oops"}, {"dropTargetDetails", {{"id", "winpe-drivers-drop-zone"}}}},
       "winpe-drivers:dropped",
       Json::array()},
      {"no files",
       {{"dropTargetDetails", {{"id", "script-assets-drop-zone"}}}},
       "script-assets:dropped",
       Json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    RecordingSink sink;
    // Events reach the test only through app.app, the App's sink pointer.
    app.app = &sink;
    RouteDroppedFiles(&app, c.context);
    if (c.event.empty()) {
      EXPECT_TRUE(sink.events.empty());
      continue;
    }
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].first, c.event);
    EXPECT_EQ(sink.events[0].second, Json({{"files", c.files}}));
  }
}

TEST(WindowGuards, EmissionIsSkippedWithoutSinkOrApp) {
  App app;
  EmitEvent(&app, "delete-iso:log", {{"line", "x"}});  // no sink yet: nothing happens
  EmitEvent(nullptr, "delete-iso:log", {{"line", "x"}});
  RecordingSink sink;
  app.app = &sink;
  EmitEvent(&app, "delete-iso:log", {{"line", "x"}});
  EXPECT_EQ(sink.events.size(), 1u);
}

TEST(WindowGuards, AdminCheckGoesThroughReplaceableValue) {
  App app;
  auto saved = platform::isUserAnAdmin;
  // Replacing the value lets the test choose the answer; saved restores it afterwards so later
  // tests see the real check.
  platform::isUserAnAdmin = [] { return false; };
  EXPECT_FALSE(IsRunningAsAdmin(app));
  platform::isUserAnAdmin = [] { return true; };
  EXPECT_TRUE(IsRunningAsAdmin(app));
  platform::isUserAnAdmin = saved;
}

}  // namespace
}  // namespace brevault

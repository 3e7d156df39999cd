/*
 * Answers the window's close and termination questions from the busy table's warning, and forwards
 * file drops on two known drop zones as events. Both guards treat an empty warning from
 * activeOperationWarning as permission to stop.
 */
#include "app/window_guards.h"

#include "app/events.h"
#include "app/operation_guards.h"
#include "platform/admin.h"

namespace brevault {

bool QuitGuardAllows(App* app, const ShowQuestionFunction& showQuestion) {
  OperationWarning warning = activeOperationWarning(app);
  if (warning.empty()) return true;
  if (showQuestion) showQuestion(warning.title, warning.text);
  return false;
}

bool TerminationGuard::ShouldStop(Clock::time_point now) {
  // A request within kConfirmWindow of the last refusal (inclusive) stops without consulting the
  // busy table; refused at t, a request at t+5s stops.
  if (refusedAt_ && now - *refusedAt_ <= kConfirmWindow) return true;
  OperationWarning warning = activeOperationWarning(app_);
  if (warning.empty()) return true;
  refusedAt_ = now;
  if (tell_) {
    tell_(warning.title + ": " + warning.text + " (" + howToStopAnyway_ + ")");
  }
  return false;
}

namespace {

Json DroppedPaths(const Json& context) {
  Json files = Json::array();
  const Json* dropped = FindKey(context, "droppedFiles");
  if (!dropped || !dropped->is_array()) return files;
  for (const Json& item : *dropped) {
    // A single non-string entry empties the whole list rather than skipping that entry.
    if (!item.is_string()) return Json::array();
    files.push_back(item);
  }
  return files;
}

}  // namespace

void RouteDroppedFiles(App* app, const Json& context) {
  const Json* details = FindKey(context, "dropTargetDetails");
  if (!details || !details->is_object()) return;
  std::string id = ReadString(*details, "id").value_or("");
  const char* event = nullptr;
  if (id == "script-assets-drop-zone") event = "script-assets:dropped";
  if (id == "winpe-drivers-drop-zone") event = "winpe-drivers:dropped";
  if (!event) return;
  EmitEvent(app, event, Json{{"files", DroppedPaths(context)}});
}

bool IsRunningAsAdmin(App&) { return platform::isUserAnAdmin(); }

}  // namespace brevault

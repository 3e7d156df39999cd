// The two decisions the window asks the core for: may the program close now, and where does a
// file drop go.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "common/json.h"

namespace brevault {

struct App;

using ShowQuestionFunction = std::function<void(const std::string& title, const std::string& text)>;

// True when nothing busy runs. Otherwise shows the busy title and text through `showQuestion`
// (its answer is not used) and returns false, so the close or quit is refused.
bool QuitGuardAllows(App* app, const ShowQuestionFunction& showQuestion);

// What a termination request (SIGINT, SIGTERM) does. With nothing busy the program stops. While
// the busy table reports an operation, the operation's text is told and the program keeps
// running, unless the request repeats within five seconds: a terminal user can always leave, but
// not by one accidental Ctrl-C during an injection.
class TerminationGuard {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kConfirmWindow{5};

  // `howToStopAnyway` ends the told line, in the words of whoever sends the requests.
  TerminationGuard(App* app, std::function<void(const std::string& line)> tell,
                   std::string howToStopAnyway =
                       "send the signal again within 5 seconds to stop "
                       "anyway")
      : app_(app), tell_(std::move(tell)), howToStopAnyway_(std::move(howToStopAnyway)) {}
  bool ShouldStop(Clock::time_point now = Clock::now());

 private:
  App* app_;
  std::function<void(const std::string&)> tell_;
  std::string howToStopAnyway_;
  std::optional<Clock::time_point> refusedAt_;
};

// `context` carries "droppedFiles" (list of paths; anything else counts as none) and
// "dropTargetDetails" (an object with the element "id"). A drop on "script-assets-drop-zone" or
// "winpe-drivers-drop-zone" emits "script-assets:dropped" or "winpe-drivers:dropped" with
// {"files": paths}; any other drop emits nothing.
void RouteDroppedFiles(App* app, const Json& context);

// The service method: whether this process may wipe disks and service images.
bool IsRunningAsAdmin(App& app);

}  // namespace brevault

// Backend-to-UI events: one name, one payload object. Skipped while the App has no event sink.
#pragma once

#include <functional>
#include <string_view>

#include "common/json.h"

namespace brevault {

struct App;

using EmitFunction = std::function<void(App* app, std::string_view name, const Json& payload)>;

// The real emitter: hands the event to `app->app` when both are set, else does nothing.
void EmitToSink(App* app, std::string_view name, const Json& payload);

// Replaceable for tests; every module emits through EmitEvent.
extern EmitFunction emitEvent;

inline void EmitEvent(App* app, std::string_view name, const Json& payload) {
  emitEvent(app, name, payload);
}

}  // namespace brevault

/*
 * The default emitter forwards to the App's sink and drops the event when either pointer is null.
 */
#include "app/events.h"

#include "app/app.h"

namespace brevault {

void EmitToSink(App* app, std::string_view name, const Json& payload) {
  if (app == nullptr || app->app == nullptr) return;
  app->app->Emit(name, payload);
}

EmitFunction emitEvent = EmitToSink;

}  // namespace brevault

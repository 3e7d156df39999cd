#include "shell/service_bindings.h"

#include "app/window_guards.h"
#include "shell/binding.h"

namespace brevault {

void RegisterServiceMethods(MethodRegistry& registry) {
  Bind(registry, "IsRunningAsAdmin", &IsRunningAsAdmin);
}

}  // namespace brevault

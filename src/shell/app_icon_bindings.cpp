/*
 * Registers GetAppIcon and ClearAppIconCache with the method table through Bind, each under its
 * function's name.
 */
#include "shell/app_icon_bindings.h"

#include "shell/binding.h"
#include "software/app_icons.h"

namespace brevault {

void RegisterAppIconMethods(MethodRegistry& registry) {
  Bind(registry, "GetAppIcon", &GetAppIcon);
  Bind(registry, "ClearAppIconCache", &ClearAppIconCache);
}

}  // namespace brevault

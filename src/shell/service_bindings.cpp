/*
 * Assembles the service's method table: IsRunningAsAdmin is bound directly, and each group's
 * registration function then runs on the same registry.
 */
#include "shell/service_bindings.h"

#include "app/window_guards.h"
#include "shell/agent_bindings.h"
#include "shell/agent_key_bindings.h"
#include "shell/app_icon_bindings.h"
#include "shell/binding.h"
#include "shell/image_bindings.h"
#include "shell/library_script_bindings.h"
#include "shell/library_template_bindings.h"
#include "shell/msu_bindings.h"
#include "shell/software_bindings.h"
#include "shell/update_bindings.h"
#include "shell/usb_bindings.h"

namespace brevault {

// Host calls such as dialogs, folder listing and drop routing are not among these;
// RegisterShellCalls adds them.
void RegisterServiceMethods(MethodRegistry& registry) {
  Bind(registry, "IsRunningAsAdmin", &IsRunningAsAdmin);
  RegisterImageMethods(registry);
  RegisterMsuMethods(registry);
  RegisterTemplateAndDriverMethods(registry);
  RegisterScriptMethods(registry);
  RegisterUsbMethods(registry);
  RegisterSoftwareMethods(registry);
  RegisterUpdateMethods(registry);
  RegisterAgentMethods(registry);
  RegisterAppIconMethods(registry);
  RegisterAgentKeyMethods(registry);
}

}  // namespace brevault

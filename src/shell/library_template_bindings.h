// Service methods of deployment templates and the WinPE driver library.
#pragma once

#include "shell/method_registry.h"

namespace brevault {

// ListTemplates, GetTemplate, CreateTemplate, UpdateTemplate, DeleteTemplate, DeleteAllTemplates,
// GetPEDriverTree, ImportPEDrivers, DeletePEDriver.
void RegisterTemplateAndDriverMethods(MethodRegistry& registry);

}  // namespace brevault

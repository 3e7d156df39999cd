// Self-update's methods: CheckForUpdates, DownloadUpdate, RestartUpdate and GetUpdateStatus.
#pragma once

#include "shell/method_registry.h"

namespace brevault {

void RegisterUpdateMethods(MethodRegistry& registry);

}  // namespace brevault

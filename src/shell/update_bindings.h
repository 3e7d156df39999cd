// Self-update's methods: CheckForUpdates, DownloadUpdate, RestartUpdate, GetUpdateStatus, and
// GetChangelogUrl for the Settings screen's changelog link.
#pragma once

#include "shell/method_registry.h"

namespace brevault {

void RegisterUpdateMethods(MethodRegistry& registry);

}  // namespace brevault

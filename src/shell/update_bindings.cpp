/*
 * Registers the five self-update functions by name through Bind, so the front end can call each
 * one under that name.
 */
#include "shell/update_bindings.h"

#include "shell/binding.h"
#include "update/update_service.h"
#include "update/update_status.h"

namespace brevault {

void RegisterUpdateMethods(MethodRegistry& registry) {
  Bind(registry, "CheckForUpdates", &CheckForUpdates);
  Bind(registry, "DownloadUpdate", &DownloadUpdate);
  Bind(registry, "RestartUpdate", &RestartUpdate);
  Bind(registry, "GetUpdateStatus", &GetUpdateStatus);
  Bind(registry, "GetChangelogUrl", &GetChangelogUrl);
}

}  // namespace brevault

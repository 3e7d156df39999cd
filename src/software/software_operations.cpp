/*
 * Keeps a mutex-guarded map of package identifiers with a running operation. emplace reports a
 * duplicate, so a second reservation of the same exact identifier fails until release erases it.
 */
#include "software/software_operations.h"

#include <mutex>

#include "app/app.h"

namespace brevault {

bool tryReserveSoftwareOperation(App& app, const std::string& packageId) {
  std::lock_guard lock(app.software.activeSoftwareOperationsMu);
  return app.software.activeSoftwareOperations.emplace(packageId, true).second;
}

void releaseSoftwareOperation(App& app, const std::string& packageId) {
  std::lock_guard lock(app.software.activeSoftwareOperationsMu);
  app.software.activeSoftwareOperations.erase(packageId);
}

}  // namespace brevault

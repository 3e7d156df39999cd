/*
 * Publishes the software catalogue functions as service methods through Bind: winget check,
 * search, details, download, removal of downloads and opening their location.
 */
#include "shell/software_bindings.h"

#include "shell/binding.h"
#include "software/software_download.h"
#include "software/software_removal.h"
#include "software/winget.h"

namespace brevault {

void RegisterSoftwareMethods(MethodRegistry& registry) {
  Bind(registry, "IsWingetInstalled", &IsWingetInstalled);
  Bind(registry, "SearchSoftware", &SearchSoftware);
  Bind(registry, "GetSoftwareDetails", &GetSoftwareDetails);
  Bind(registry, "DownloadSoftware", &DownloadSoftware);
  Bind(registry, "DeleteDownloadedSoftware", &DeleteDownloadedSoftware);
  Bind(registry, "OpenDownloadedSoftwareLocation", &OpenDownloadedSoftwareLocation);
}

}  // namespace brevault

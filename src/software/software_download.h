// Downloading a package with its dependencies into "Softwares": the request, and the background
// task that fetches, verifies and records every installer and reports progress.
#pragma once

#include <string>

#include "common/error.h"
#include "software/software_download_graph.h"

namespace brevault {

struct App;

// Service method: checks and reserves, then continues in the background.
Status DownloadSoftware(App& app, const std::string& packageId, const std::string& name,
                        const std::string& version);

// The background task; owns the reservation of `packageId`.
void runSoftwareDownload(App& app, const std::string& packageId, const std::string& name,
                         const std::string& version);

downloadedSoftwareMetadata resolveDownloadedSoftwareMetadata(App& app, const std::string& packageId,
                                                             const std::string& version);

}  // namespace brevault

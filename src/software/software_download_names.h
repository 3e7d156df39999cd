// Which package names a download may store below "Softwares": only those that removal and the
// opening of a download can address again, and that Windows media can hold.
#pragma once

#include <string_view>

#include "common/error.h"

namespace brevault {

// For a pair with a manifest path: refuses it when an element of its package version folder
// holds ":" or is a reserved device name, or when "<id>.installer.yaml" is no Windows file name
// ("package %q with version %q cannot be stored in the software downloads folder: <reason>").
Status checkSoftwareDownloadStorable(std::string_view packageId, std::string_view version);

}  // namespace brevault

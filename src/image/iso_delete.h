// Deleting the whole ISO workspace in a fixed order, each step announced as "delete-iso:log".
#pragma once

#include <string>

#include "common/error.h"
#include "image/dism_runner.h"

namespace brevault {

struct App;

// `fileName` is what GetImportedIso answered (an ISO name or "extracted"); only its last
// element counts, and it must be a plain file name. Holds the media-operation lock throughout.
Status DeleteIso(App& app, const std::string& fileName);

// The same with the DISM runner of the stale-mount cleanup given (tests pass a fake).
Status DeleteIsoWith(App& app, const std::string& fileName, const DismRunner& runner);

}  // namespace brevault

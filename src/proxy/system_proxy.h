// The proxy the system settings give a request: the automatic configuration, then the user's
// manual list, then the machine-wide default, read through platform::systemProxyReaders.
#pragma once

#include <optional>

#include "common/error.h"
#include "common/url.h"

namespace brevault {

// No value: direct. Failing readers move the decision on to the next source; only a proxy value
// that does not parse as a URL is an error.
Result<std::optional<Url>> resolveWindowsSystemProxyURL(const Url& requestUrl);

}  // namespace brevault

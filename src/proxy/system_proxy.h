// The proxy the system settings give a request: the automatic configuration, then the user's
// manual list, then the machine-wide default, read through platform::systemProxyReaders.
#pragma once

#include <chrono>
#include <optional>

#include "common/error.h"
#include "common/url.h"
#include "proxy/auto_proxy_lookup.h"

namespace brevault {

// No value: direct. Failing readers move the decision on to the next source, and so does an
// automatic configuration that has not answered within `autoProxyLimit`; only a proxy value that
// does not parse as a URL is an error.
Result<std::optional<Url>> resolveWindowsSystemProxyURL(
    const Url& requestUrl, std::chrono::milliseconds autoProxyLimit = kAutoProxyTimeLimit);

}  // namespace brevault

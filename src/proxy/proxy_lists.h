// The proxy and bypass list formats of the system settings (see platform/system_proxy_settings.h).
#pragma once

#include <optional>
#include <string_view>

#include "common/error.h"
#include "common/url.h"

namespace brevault {

// The proxy a list names for a request of `scheme`: the "scheme=" entry, else the first entry
// without "=", else a "socks=" or "socks5=" entry (as socks5://); a leading "DIRECT" or no usable
// entry is direct (no value). A value that does not parse as a URL is the error.
Result<std::optional<Url>> parseWindowsProxyList(std::string_view list, std::string_view scheme);

// Whether `host` is exempt from the proxy: "<local>" for single-label names, ".suffix" entries,
// "*" wildcards and exact names; schemes, paths and ports of entries are ignored.
bool matchesWindowsProxyBypass(std::string_view list, std::string_view host);

// "*" in `pattern` stands for any run of characters, dots included, or none.
bool matchSimpleWildcard(std::string_view pattern, std::string_view text);

}  // namespace brevault

// The proxy environment variables: HTTP_PROXY, HTTPS_PROXY and NO_PROXY and their lower-case
// forms.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/url.h"

namespace brevault {

// The value of one environment variable, empty when unset.
using EnvLookup = std::function<std::string(const std::string& name)>;

struct EnvProxyDecision {
  std::optional<Url> proxy;  // none: direct
  bool decided = false;      // some proxy variable is set, so no other source is asked
};

// A set variable decides every request: the one for the request's scheme names the proxy (a value
// without "://" is an http proxy), an empty one or another scheme goes direct, and so does a host
// on the no-proxy list. A value that does not parse as a URL is the error.
Result<EnvProxyDecision> resolveEnvProxyURL(const Url& requestUrl, const EnvLookup& env);

// "*", CIDR blocks for IP hosts, ".suffix" entries and names that match themselves and their
// subdomains; ports in entries are ignored.
bool matchesEnvNoProxy(std::string_view list, std::string_view host);

}  // namespace brevault

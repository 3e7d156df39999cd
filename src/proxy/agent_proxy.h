// The proxy of one outgoing language-model request, decided afresh for every request: loopback
// goes direct, then the environment decides when any proxy variable is set, else the system
// settings.
#pragma once

#include <optional>
#include <string_view>

#include "common/error.h"
#include "common/url.h"
#include "proxy/env_proxy.h"

namespace brevault {

// No value: direct. A blank URL goes direct; a proxy value or URL that does not parse is the
// error that fails the request.
Result<std::optional<Url>> resolveAgentProxyURL(std::string_view requestUrl);
// The same with the environment read through `env`.
Result<std::optional<Url>> resolveAgentProxyURL(std::string_view requestUrl, const EnvLookup& env);

// "localhost" in any letter case, or an address in 127.0.0.0/8 or ::1.
bool IsLoopbackHost(std::string_view host);

}  // namespace brevault

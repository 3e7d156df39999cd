// The Linux readers behind DesktopProxyReaders.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/system_proxy_settings.h"

namespace brevault::platform {

// No value when the GNOME proxy schema is not installed.
std::optional<UserProxyConfig> ReadGnomeProxyConfig();

// libproxy's answer for `url` (it reads the same desktop settings and runs the configuration
// script); no value when libproxy is not installed or gives nothing.
std::optional<ProxyAnswer> QueryLibproxy(const std::string& url);

// libproxy's proxy URLs ("direct://", "http://h:p", "socks://h:p", ...) as an answer.
std::optional<ProxyAnswer> LibproxyAnswer(const std::vector<std::string>& proxies);

}  // namespace brevault::platform

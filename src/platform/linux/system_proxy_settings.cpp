#include "platform/system_proxy_settings.h"

#include "platform/linux/desktop_proxy.h"

namespace brevault::platform {

SystemProxyReaders DesktopProxyReaders() {
  return {
      ReadGnomeProxyConfig,
      // libproxy reads the desktop's configuration URL itself; it cannot be handed one.
      [](const std::string& url, const std::string&, bool) { return QueryLibproxy(url); },
      // Linux keeps no machine-wide proxy beside the user's settings and the environment.
      [] { return std::optional<ProxyAnswer>(); },
  };
}

SystemProxyReaders systemProxyReaders = DesktopProxyReaders();

}  // namespace brevault::platform

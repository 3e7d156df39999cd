// The system's proxy settings for the current user, read through three replaceable readers. Proxy
// and bypass lists use one format everywhere: entries separated by ";" or white space, each
// "host:port", "scheme=host:port" or "DIRECT" (proxies), or a host pattern such as "*.corp" or
// "<local>" (bypass).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace brevault::platform {

// The user's settings: automatic detection, an automatic configuration script, a manual list.
struct UserProxyConfig {
  bool autoDetect = false;
  std::string autoConfigUrl;
  std::string proxy;
  std::string proxyBypass;
};

inline constexpr uint32_t kProxyAccessDirect = 1;  // no proxy
inline constexpr uint32_t kProxyAccessNamed = 3;   // use `proxy`

// An answer for one URL, or the machine-wide default.
struct ProxyAnswer {
  uint32_t accessType = 0;
  std::string proxy;
  std::string proxyBypass;
};

// Each reader gives no value when its source is absent or fails; the decision then moves on.
struct SystemProxyReaders {
  std::function<std::optional<UserProxyConfig>()> currentUserConfig;
  // The answer of the automatic configuration (the script at `autoConfigUrl`, or discovery when
  // `autoDetect`) for the full request URL.
  std::function<std::optional<ProxyAnswer>(const std::string& url, const std::string& autoConfigUrl,
                                           bool autoDetect)>
      autoProxyForUrl;
  std::function<std::optional<ProxyAnswer>()> defaultConfig;
};

// Linux: the desktop's proxy settings (GNOME), configuration scripts evaluated through libproxy
// when it is installed; there is no machine-wide default.
SystemProxyReaders DesktopProxyReaders();

// Tests replace it; everything else calls it.
extern SystemProxyReaders systemProxyReaders;

}  // namespace brevault::platform

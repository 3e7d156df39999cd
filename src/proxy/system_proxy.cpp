/*
 * Reads the Windows proxy settings in a fixed order: the user's automatic configuration asked
 * within autoProxyLimit, then the user's own proxy list, then the machine default, else direct.
 * Every proxy list found goes through FromList, so its bypass list is applied before a proxy is
 * chosen.
 */
#include "proxy/system_proxy.h"

#include "common/text.h"
#include "platform/system_proxy_settings.h"
#include "proxy/auto_proxy_lookup.h"
#include "proxy/proxy_lists.h"

namespace brevault {

namespace {

using platform::kProxyAccessDirect;
using platform::kProxyAccessNamed;

// Direct when the bypass list names the host, else the list's proxy for the scheme.
Result<std::optional<Url>> FromList(const std::string& proxy, const std::string& bypass,
                                    const std::string& host, const std::string& scheme) {
  if (matchesWindowsProxyBypass(bypass, host)) return std::optional<Url>();
  return parseWindowsProxyList(proxy, scheme);
}

}  // namespace

Result<std::optional<Url>> resolveWindowsSystemProxyURL(const Url& requestUrl,
                                                        std::chrono::milliseconds autoProxyLimit) {
  const platform::SystemProxyReaders& readers = platform::systemProxyReaders;
  std::string scheme = ToLowerAscii(TrimSpace(requestUrl.scheme));
  std::string host = requestUrl.Hostname();

  std::optional<platform::UserProxyConfig> user = readers.currentUserConfig();
  if (user) {
    if (user->autoDetect || !user->autoConfigUrl.empty()) {
      std::optional<platform::ProxyAnswer> answer = autoProxyWithinLimit(
          requestUrl.String(), user->autoConfigUrl, user->autoDetect, autoProxyLimit);
      // A direct answer ends here. No answer (a timeout included), or a named answer with an empty
      // list, falls through to the user's manual list.
      if (answer && answer->accessType == kProxyAccessDirect) return std::optional<Url>();
      if (answer && answer->accessType == kProxyAccessNamed && !answer->proxy.empty()) {
        return FromList(answer->proxy, answer->proxyBypass, host, scheme);
      }
    }
    if (!user->proxy.empty()) return FromList(user->proxy, user->proxyBypass, host, scheme);
  }

  // Reached when there are no user settings or they name no proxy.
  std::optional<platform::ProxyAnswer> machine = readers.defaultConfig();
  if (machine && machine->accessType == kProxyAccessNamed && !machine->proxy.empty()) {
    return FromList(machine->proxy, machine->proxyBypass, host, scheme);
  }
  return std::optional<Url>();
}

}  // namespace brevault

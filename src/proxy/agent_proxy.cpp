/*
 * Chooses the proxy for one request URL in a fixed order. Blank URLs and loopback hosts go direct,
 * the environment wins when it made a decision, and only then are the Windows settings asked.
 */
#include "proxy/agent_proxy.h"

#include "common/text.h"
#include "platform/environment.h"
#include "platform/ip_address.h"
#include "proxy/system_proxy.h"

namespace brevault {

bool IsLoopbackHost(std::string_view host) {
  std::string_view name = TrimSpace(host);
  if (EqualsIgnoreCase(name, "localhost")) return true;
  auto address = platform::ParseIpAddress(name);
  return address && address->IsLoopback();
}

Result<std::optional<Url>> resolveAgentProxyURL(std::string_view requestUrl, const EnvLookup& env) {
  if (TrimSpace(requestUrl).empty()) return std::optional<Url>();
  Result<Url> url = ParseUrl(requestUrl);
  if (!url) return Fail(url.error());
  if (IsLoopbackHost(url->Hostname())) return std::optional<Url>();
  Result<EnvProxyDecision> fromEnv = resolveEnvProxyURL(*url, env);
  if (!fromEnv) return Fail(fromEnv.error());
  // A decision without a proxy means a direct request, so it must not fall through to the system
  // settings.
  if (fromEnv->proxy || fromEnv->decided) return fromEnv->proxy;
  return resolveWindowsSystemProxyURL(*url);
}

Result<std::optional<Url>> resolveAgentProxyURL(std::string_view requestUrl) {
  return resolveAgentProxyURL(requestUrl, platform::GetEnv);
}

}  // namespace brevault

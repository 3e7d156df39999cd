/*
 * Decides a request's proxy from the proxy environment variables and checks hosts against the
 * NO_PROXY list. Upper-case names are read before lower-case ones, and values are trimmed.
 */
#include "proxy/env_proxy.h"

#include <initializer_list>

#include "common/text.h"
#include "platform/ip_address.h"

namespace brevault {

namespace {

// The first of `names` whose value is not blank, without surrounding white space.
std::string FirstSet(const EnvLookup& env, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string value(TrimSpace(env(name)));
    if (!value.empty()) return value;
  }
  return "";
}

// "host:port" and "[v6]:port" lose the port; anything else (a bare IPv6 address) stays whole.
std::string_view WithoutPort(std::string_view entry) {
  if (entry.starts_with("[")) {
    size_t close = entry.find("]:");
    // Only a colon right after the bracket counts as a port: "[::1]:8080" gives "::1", while
    // "[::1]" stays whole.
    if (close != std::string_view::npos && entry.find(':', close + 2) == std::string_view::npos) {
      return entry.substr(1, close - 1);
    }
    return entry;
  }
  size_t colon = entry.find(':');
  // A single colon marks a port, as in "proxy.local:80"; an unbracketed IPv6 address has several
  // colons and is kept.
  if (colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
    return entry.substr(0, colon);
  }
  return entry;
}

}  // namespace

bool matchesEnvNoProxy(std::string_view list, std::string_view host) {
  std::string name = ToLowerAscii(TrimSpace(host));
  if (name.empty() || TrimSpace(list).empty()) return false;
  std::optional<platform::IpAddress> address = platform::ParseIpAddress(name);
  size_t start = 0;
  // The loop runs while start <= size, so the text after the last comma is read too; empty pieces
  // from ",," are skipped.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string entry = ToLowerAscii(TrimSpace(list.substr(start, comma - start)));
    start = comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    // An IP host is checked against slash entries as CIDR blocks only; a block that does not
    // contain it, or does not parse, is skipped.
    if (address && entry.find('/') != std::string::npos) {
      auto network = platform::ParseCidr(entry);
      if (network && network->Contains(*address)) return true;
      continue;
    }
    std::string_view bare = WithoutPort(entry);
    if (bare.starts_with(".")) {
      if (name.ends_with(bare) || name == bare.substr(1)) return true;
    } else if (name == bare || name.ends_with("." + std::string(bare))) {
      return true;
    }
  }
  return false;
}

Result<EnvProxyDecision> resolveEnvProxyURL(const Url& requestUrl, const EnvLookup& env) {
  std::string httpValue = FirstSet(env, {"HTTP_PROXY", "http_proxy"});
  std::string httpsValue = FirstSet(env, {"HTTPS_PROXY", "https_proxy"});
  if (httpValue.empty() && httpsValue.empty()) return EnvProxyDecision{};

  // From here the variables decide: a scheme other than http or https, or one whose variable is
  // unset, goes direct.
  EnvProxyDecision direct{std::nullopt, true};
  std::string scheme = ToLowerAscii(requestUrl.scheme);
  std::string chosen;
  if (scheme == "http") {
    chosen = httpValue;
  } else if (scheme == "https") {
    chosen = httpsValue;
  }
  if (chosen.empty()) return direct;
  if (matchesEnvNoProxy(FirstSet(env, {"NO_PROXY", "no_proxy"}), requestUrl.Hostname())) {
    return direct;
  }
  if (chosen.find("://") == std::string::npos) chosen = "http://" + chosen;
  Result<Url> proxy = ParseUrl(chosen);
  if (!proxy) return Fail(proxy.error());
  return EnvProxyDecision{*proxy, true};
}

}  // namespace brevault

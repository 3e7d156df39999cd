// The rules that keep icon requests on the public internet, and the client every icon request
// uses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "platform/http_client.h"
#include "platform/ip_address.h"

namespace brevault {

// Loopback, private, link-local, multicast and unspecified addresses are unsafe; an IPv4-mapped
// IPv6 address counts as its IPv4 address.
bool isSafeIconIp(const platform::IpAddress& address);

// An http(s) address with a host; a host that is an address literal must be safe. Host names
// pass here and are checked when connecting.
bool isSafeIconTargetUrl(std::string_view url);

// At most 4 redirects, each to a safe target.
Status checkIconRedirectTarget(const std::string& target, int number);

// A new client per request: 10 seconds for the whole exchange, the proxy from the environment,
// connections only to safe addresses, redirects checked one by one, a browser's User-Agent.
platform::HttpOptions IconHttpOptions();

// Wrapped by the failures of an icon request that got no answer (no name resolution, no
// connection, a time-out, a broken transfer): they say nothing about the site. Refusals by the
// rules above, and every answer of a server, are not.
extern const Error ErrIconNoAnswer;

struct IconHttpResponse {
  long status = 0;
  std::string contentType;
  std::string body;  // at most the first `maxBody` bytes
};
// A GET through the icon client that reads no more than `maxBody` bytes of the answer.
Result<IconHttpResponse> IconHttpGet(const std::string& url, std::vector<std::string> headers,
                                     size_t maxBody);

// Host name overrides ("host:port:address") for every icon request; tests point names at a
// public test address.
void SetIconResolveOverridesForTesting(std::vector<std::string> overrides);

}  // namespace brevault

// Outbound HTTP through libcurl: TLS, redirects followed one by one (each target may be checked),
// deadlines, a stop request that aborts the transfer, byte progress for downloads, and a
// connect-time filter on the addresses a host resolves to.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/error.h"
#include "platform/ip_address.h"

namespace brevault::platform {

struct HttpOptions {
  // Plain http is refused unless allowed (for a test server on the loopback interface).
  bool allowPlainHttp = false;
  std::chrono::seconds connectTimeout{30};
  // A transfer that moves less than one byte per second for this long is given up.
  std::chrono::seconds stallTimeout{60};
  // Reached: the transfer is given up.
  std::optional<std::chrono::steady_clock::time_point> deadline{};
  std::stop_token stop{};
  // Bodies larger than this are refused.
  uint64_t maxBytes = UINT64_MAX;
  // Called on the transferring thread with the bytes received so far and the announced total
  // (0 when unknown).
  std::function<void(uint64_t received, uint64_t total)> onProgress{};

  // Request headers ("Name: value"); a User-Agent here replaces the default one.
  std::vector<std::string> headers{};
  // Set: only the first this many bytes of the body are read and the transfer ends there as a
  // success (the rest is never downloaded).
  std::optional<uint64_t> keepFirstBytes{};
  // Set: a connection is made only to a resolved address (of the host, or of the proxy) that this
  // accepts. When none is accepted: "host <host> resolves only to unsafe addresses"; when every
  // accepted one fails: "failed to dial <host> at a safe address: <cause>".
  std::function<bool(const IpAddress&)> allowAddress{};
  // Host name overrides in the form "host:port:address", used instead of the resolver.
  std::vector<std::string> resolveOverrides{};
  // Redirects are followed one at a time. Set: each target (absolute) and its 1-based number are
  // checked first, and the check alone decides how many are followed; unset: at most 5.
  std::function<Status(const std::string& target, int number)> checkRedirect{};
  // The proxy of each request from HTTP_PROXY, HTTPS_PROXY and NO_PROXY (upper case first, then
  // lower case); otherwise libcurl's own defaults apply.
  bool proxyFromEnvironment = false;
};

// The final answer of a request, whatever its status.
struct HttpResponse {
  long status = 0;
  std::string contentType{};  // the header as sent, empty when absent
  std::string body{};
};

// GET with redirects followed. Only transfer failures are errors ("GET <url>: <cause>").
Result<HttpResponse> HttpFetch(const std::string& url, const HttpOptions& options);

// The body of a GET answered with a 2xx status. Errors read "GET <url>: <cause>".
Result<std::string> HttpGet(const std::string& url, const HttpOptions& options);

// Writes the body of a GET to `target` (created or truncated with `mode`); the file is removed
// again on failure.
Status HttpDownloadFile(const std::string& url, const std::filesystem::path& target,
                        const HttpOptions& options, uint32_t mode = 0644);

}  // namespace brevault::platform

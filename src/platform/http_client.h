// Outbound HTTP through libcurl: TLS, redirects limited to the allowed schemes (each target may be
// checked), deadlines, a stop request that aborts the transfer, byte progress for downloads, and
// a connect-time filter on the addresses a host resolves to.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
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
  std::string userAgent = "Brevault";
  long maxRedirects = 5;
  // Never through a proxy, whatever the environment names.
  bool directConnection = false;
  // A certificate authority trusted besides the system's (a test server's own certificate).
  std::string extraCaFile{};
  // Unset: no limit of its own for the response headers.
  std::optional<std::chrono::milliseconds> headerTimeout{};
  // Set: a body that brings no byte for this long is given up (instead of `stallTimeout`).
  std::optional<std::chrono::milliseconds> idleReadTimeout{};

  // Request headers ("Name: value") besides the User-Agent.
  std::vector<std::string> headers{};
  // Set: a connection is made only to a resolved address (of the host, or of a proxy) that this
  // accepts. When none is accepted: "host <host> resolves only to unsafe addresses"; when every
  // accepted one fails: "failed to dial <host> at a safe address: <cause>".
  std::function<bool(const IpAddress&)> allowAddress{};
  // Host name overrides in the form "host:port:address", used instead of the resolver.
  std::vector<std::string> resolveOverrides{};
  // Set: each redirect target (absolute) and its 1-based number are checked before it is
  // followed, and the check alone limits how many are (`maxRedirects` does not apply). Its error
  // ends the transfer as it is.
  std::function<Status(const std::string& target, int number)> checkRedirect{};
};

// Recognisable causes of a streamed transfer's failure.
extern const Error ErrHttpIdleTimeout;      // no body data within `idleReadTimeout`
extern const Error ErrHttpDeadlineReached;  // `deadline` passed
// Returned by a body handler that has read enough: the transfer ends without an error.
extern const Error ErrHttpEnoughBody;

struct HttpResponseHead {
  long status = 0;
  std::string statusText;  // "404 Not Found"
  std::optional<uint64_t> contentLength{};
  std::string contentType{};  // as sent, empty when absent
};

struct HttpStreamHandlers {
  // The final response's head, before any of its body; an error ends the transfer with it.
  std::function<Status(const HttpResponseHead&)> onHead{};
  // Each piece of the body in order; an error ends the transfer with it (ErrHttpEnoughBody: a
  // quiet end).
  std::function<Status(std::string_view)> onBody{};
};

// A GET whose response of any status is handed to `handlers`. Errors of the handlers come back
// as they are; transport failures read "GET <url>: <cause>".
Status HttpStream(const std::string& url, const HttpOptions& options,
                  const HttpStreamHandlers& handlers);

// The body of a GET answered with a 2xx status. Errors read "GET <url>: <cause>".
Result<std::string> HttpGet(const std::string& url, const HttpOptions& options);

// Writes the body of a GET to `target` (created or truncated with `mode`); the file is removed
// again on failure.
Status HttpDownloadFile(const std::string& url, const std::filesystem::path& target,
                        const HttpOptions& options, uint32_t mode = 0644);

}  // namespace brevault::platform

// Outbound HTTP through libcurl: TLS, redirects limited to the allowed schemes, deadlines, a stop
// request that aborts the transfer, and byte progress for downloads.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "common/error.h"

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
};

// The body of a GET answered with a 2xx status. Errors read "GET <url>: <cause>".
Result<std::string> HttpGet(const std::string& url, const HttpOptions& options);

// Writes the body of a GET to `target` (created or truncated with `mode`); the file is removed
// again on failure.
Status HttpDownloadFile(const std::string& url, const std::filesystem::path& target,
                        const HttpOptions& options, uint32_t mode = 0644);

}  // namespace brevault::platform

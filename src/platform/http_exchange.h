// One HTTP request sent as given and its answer handed over as it arrives: for forwarding a
// request to another server (a reverse proxy) without buffering the answer.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace brevault::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpExchangeRequest {
  std::string method;
  std::string url;
  HttpHeaders headers;  // sent as given; Host, Content-Length and Expect are the transport's
  std::string body;     // sent when not empty
  // "http://h:p", "https://h:p" or "socks5://h:p" (the host is resolved by the proxy); none:
  // direct, whatever the environment says.
  std::optional<std::string> proxyUrl;
  bool allowPlainHttp = false;
  std::chrono::seconds connectTimeout{30};
};

struct HttpExchangeHandlers {
  // The final status and headers, once; returning false abandons the exchange.
  std::function<bool(int status, const HttpHeaders& headers)> onHead;
  // Each piece of the body as it arrives; returning false abandons the exchange.
  std::function<bool(std::string_view data)> onBody;
  // Polled while waiting; true abandons the exchange.
  std::function<bool()> abandoned;
};

// Runs the exchange to its end on the calling thread. Redirects are not followed. An exchange the
// handlers abandoned ends with "cancelled"; a transport failure with its cause.
Status HttpExchange(const HttpExchangeRequest& request, const HttpExchangeHandlers& handlers);

}  // namespace brevault::platform

#include "platform/linux/curl_transfer.h"

#include <mutex>

namespace brevault::platform {

CurlTransfer::CurlTransfer(bool allowPlainHttp, std::chrono::seconds connectTimeout) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  handle_.reset(curl_easy_init());
  if (!handle_) return;
  CURL* c = handle_.get();
  const char* protocols = allowPlainHttp ? "http,https" : "https";
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText_);
  // Through an HTTPS proxy the proxy's answer to CONNECT would reach the header callback as if
  // it were the server's response: callers must only ever see the server's status and headers.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

std::string CurlTransfer::FailureText(CURLcode code) const {
  return errorText_[0] != '\0' ? std::string(errorText_) : curl_easy_strerror(code);
}

}  // namespace brevault::platform

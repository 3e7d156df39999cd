// One libcurl easy handle with what every outbound transfer of ours shares: the allowed schemes
// (plain http only when asked, for a loopback test server), no signals, the connect time-out, an
// error buffer turned into the failure's text, and no proxy CONNECT answer among the headers.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

namespace brevault::platform {

class CurlTransfer {
 public:
  CurlTransfer(bool allowPlainHttp, std::chrono::seconds connectTimeout);
  // The handle keeps a pointer to the error buffer: the transfer stays where it was made.
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  // False when libcurl could not make a handle.
  explicit operator bool() const { return handle_ != nullptr; }
  CURL* get() const { return handle_.get(); }

  // libcurl's own words for a failed transfer: its error buffer, else the code's text.
  std::string FailureText(CURLcode code) const;

 private:
  struct Deleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  };
  std::unique_ptr<CURL, Deleter> handle_;
  char errorText_[CURL_ERROR_SIZE] = {};
};

}  // namespace brevault::platform

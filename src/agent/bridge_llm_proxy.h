// The language-model endpoint: each request goes upstream with the user's API key and the
// privacy routing, and the answer streams back to the worker piece by piece as it arrives.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <httplib.h>

#include "common/url.h"

namespace brevault {

struct UpstreamStream;

struct LlmUpstream {
  Url base;
  std::string siteUrl;
  std::chrono::milliseconds headerTimeout{};
  bool allowPlainHttp = false;
};

// The exchanges still running, so stopping the bridge can cut them off.
class UpstreamStreams {
 public:
  // False once stopped: the exchange must not start.
  bool Add(const std::shared_ptr<UpstreamStream>& stream);
  // Abandons every running exchange and refuses new ones.
  void StopAll();

 private:
  std::mutex mu_;
  bool stopped_ = false;
  std::vector<std::weak_ptr<UpstreamStream>> streams_;
};

void serveLanguageModelRequest(const httplib::Request& request, httplib::Response& response,
                               const LlmUpstream& upstream, UpstreamStreams& streams);

}  // namespace brevault

// How a language-model request is rewritten for the upstream service.
#pragma once

#include <string>
#include <string_view>

#include "common/url.h"
#include "platform/http_exchange.h"

namespace brevault {

// The upstream address of a bridge request: the base URL's scheme and host, its path without a
// trailing "/" followed by the request path without its leading "/llm" ("/" when nothing is
// left), escaped again, and the request's query as it came.
std::string upstreamRequestUrl(const Url& base, std::string_view requestPath,
                               std::string_view rawQuery);

// The headers to send upstream: the incoming ones without hop-by-hop headers, Host, the length
// and encoding headers the transport sets itself, and Authorization (the API key replaces the
// token); then Authorization, HTTP-Referer and X-Title.
platform::HttpHeaders upstreamRequestHeaders(const platform::HttpHeaders& incoming,
                                             const std::string& apiKey, const std::string& siteUrl);

// The upstream's answer headers without hop-by-hop headers and Content-Length (the answer is
// streamed to the worker in chunks).
platform::HttpHeaders downstreamResponseHeaders(const platform::HttpHeaders& upstream);

}  // namespace brevault

/*
 * Rewrites language-model requests and replies between the worker and the upstream service.
 * upstreamRequestUrl maps a bridge path onto the base URL. upstreamRequestHeaders and
 * downstreamResponseHeaders filter headers by lowercased name, using fixed lists plus the names
 * listed in Connection headers. The request side then appends its own authorization and
 * identification headers.
 */
#include "agent/bridge_upstream.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common/text.h"

namespace brevault {

namespace {

// Hop-by-hop headers belong to one connection and are never forwarded.
constexpr std::array<std::string_view, 9> kHopByHop = {"connection",
                                                       "proxy-connection",
                                                       "keep-alive",
                                                       "proxy-authenticate",
                                                       "proxy-authorization",
                                                       "te",
                                                       "trailer",
                                                       "transfer-encoding",
                                                       "upgrade"};

// Request fields the server records as headers and the transport sets on its own.
constexpr std::array<std::string_view, 9> kNotForwarded = {
    "host",        "content-length", "authorization", "expect",    "accept-encoding",
    "remote_addr", "remote_port",    "local_addr",    "local_port"};

// Names listed in Connection headers are hop-by-hop too.
std::vector<std::string> ConnectionTokens(const platform::HttpHeaders& headers) {
  std::vector<std::string> tokens;
  for (const auto& [name, value] : headers) {
    if (!EqualsIgnoreCase(name, "connection")) continue;
    size_t start = 0;
    // Splits on commas; `<=` lets the text after the last comma be read, and start = size + 1 ends
    // the loop. Example: "keep-alive, X-Foo" gives "keep-alive" and "x-foo".
    while (start <= value.size()) {
      size_t comma = value.find(',', start);
      if (comma == std::string::npos) comma = value.size();
      std::string token =
          ToLowerAscii(TrimSpace(std::string_view(value).substr(start, comma - start)));
      if (!token.empty()) tokens.push_back(token);
      start = comma + 1;
    }
  }
  return tokens;
}

bool IsHopByHop(const std::string& lowerName, const std::vector<std::string>& tokens) {
  return std::ranges::find(kHopByHop, lowerName) != kHopByHop.end() ||
         std::ranges::find(tokens, lowerName) != tokens.end();
}

// Letters, digits and -_.~$&+,/:;=@ stay; '%' is not kept, so an already escaped path is escaped
// again.
bool KeepsInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.~$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string EscapePath(std::string_view path) {
  std::string escaped;
  for (unsigned char c : path) {
    if (KeepsInPath(c)) {
      escaped += static_cast<char>(c);
    } else {
      // Each other byte becomes %XX in uppercase hex, so a space becomes %20 and a two-byte UTF-8
      // character becomes two escapes.
      escaped += fmt::format("%{:02X}", c);
    }
  }
  return escaped;
}

}  // namespace

std::string upstreamRequestUrl(const Url& base, std::string_view requestPath,
                               std::string_view rawQuery) {
  std::string_view basePath = base.path;
  while (basePath.ends_with('/')) basePath.remove_suffix(1);
  std::string_view rest = requestPath;
  if (rest.starts_with("/llm")) rest.remove_prefix(4);
  std::string path = std::string(basePath) + (rest.empty() ? "/" : std::string(rest));
  std::string url = base.scheme + "://" + base.HostPort() + EscapePath(path);
  if (!rawQuery.empty()) url += "?" + std::string(rawQuery);
  return url;
}

platform::HttpHeaders upstreamRequestHeaders(const platform::HttpHeaders& incoming,
                                             const std::string& apiKey,
                                             const std::string& siteUrl) {
  std::vector<std::string> tokens = ConnectionTokens(incoming);
  platform::HttpHeaders headers;
  for (const auto& [name, value] : incoming) {
    std::string lower = ToLowerAscii(name);
    if (IsHopByHop(lower, tokens)) continue;
    if (std::ranges::find(kNotForwarded, lower) != kNotForwarded.end()) continue;
    // Copies sent by the client are dropped, so only the values appended below reach upstream.
    if (lower == "http-referer" || lower == "x-title") continue;
    headers.emplace_back(name, value);
  }
  // Appended after filtering, so the worker's bridge token is never forwarded and the API key
  // takes its place.
  headers.emplace_back("Authorization", "Bearer " + apiKey);
  headers.emplace_back("HTTP-Referer", siteUrl);
  headers.emplace_back("X-Title", "Brevault");
  return headers;
}

platform::HttpHeaders downstreamResponseHeaders(const platform::HttpHeaders& upstream) {
  std::vector<std::string> tokens = ConnectionTokens(upstream);
  platform::HttpHeaders headers;
  for (const auto& [name, value] : upstream) {
    std::string lower = ToLowerAscii(name);
    if (IsHopByHop(lower, tokens) || lower == "content-length") continue;
    headers.emplace_back(name, value);
  }
  return headers;
}

}  // namespace brevault

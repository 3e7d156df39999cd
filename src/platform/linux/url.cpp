/*
 * Parses and resolves URLs through libcurl's URL API, with checks in front where libcurl's reading
 * differs: a scheme makes a reference absolute, and an empty authority host is refused. Each parse
 * uses one handle owned by a unique_ptr that frees it with curl_url_cleanup, and parts are copied
 * out of libcurl's memory before it is freed.
 */
#include "platform/url.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace brevault::platform {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Schemes libcurl does not know are accepted, spaces are allowed, and the part being set is
// percent-encoded.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;

// A part the URL lacks, or any other get error, gives no value.
std::optional<std::string> GetPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":". libcurl would read "data:x" as a
// relative path, so a reference with a scheme is taken as absolute here.
bool HasScheme(std::string_view reference) {
  // A scheme starts with a letter and ends at the first colon, so "a1+b:x" has one while "1a:x"
  // and "a b:x" do not.
  if (reference.empty() || !std::isalpha(static_cast<unsigned char>(reference[0]))) return false;
  for (char c : reference.substr(1)) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  // No colon at all means a plain relative reference such as "page.html".
  return false;
}

UrlHandle ParseHandle(std::string_view text) {
  UrlHandle url(curl_url());
  if (!url) return nullptr;
  // curl_url_set needs a NUL-terminated string, which a string_view does not promise.
  std::string terminated(text);
  if (curl_url_set(url.get(), CURLUPART_URL, terminated.c_str(), kParseFlags) != CURLUE_OK) {
    return nullptr;
  }
  return url;
}

}  // namespace

std::optional<UrlParts> ParseUrlParts(std::string_view text) {
  if (!HasScheme(text)) return std::nullopt;
  // libcurl reads "http:///x" as the host "x"; there the host is empty.
  if (size_t authority = text.find("://");
      authority != std::string_view::npos && text.substr(authority + 3).starts_with('/')) {
    return std::nullopt;
  }
  UrlHandle url = ParseHandle(text);
  if (!url) return std::nullopt;
  std::optional<std::string> scheme = GetPart(url.get(), CURLUPART_SCHEME);
  std::optional<std::string> host = GetPart(url.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  UrlParts parts;
  for (char c : *scheme) parts.scheme.push_back(static_cast<char>(std::tolower(c)));
  parts.origin = parts.scheme + "://" + *host;
  if (std::optional<std::string> port = GetPart(url.get(), CURLUPART_PORT)) {
    parts.origin += ":" + *port;
  }
  parts.host = *host;
  // An IPv6 host comes back bracketed, as "[::1]"; the origin keeps the brackets and `host` drops
  // them, giving "::1".
  if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  }
  return parts;
}

std::optional<std::string> ResolveUrl(std::string_view base, std::string_view reference) {
  // A reference with a scheme is parsed on its own, so "data:x" is never read relative to the
  // base.
  UrlHandle url = ParseHandle(HasScheme(reference) ? reference : base);
  if (!url) return std::nullopt;
  if (!HasScheme(reference)) {
    std::string terminated(reference);
    if (curl_url_set(url.get(), CURLUPART_URL, terminated.c_str(), kParseFlags) != CURLUE_OK) {
      return std::nullopt;
    }
  }
  return GetPart(url.get(), CURLUPART_URL);
}

}  // namespace brevault::platform

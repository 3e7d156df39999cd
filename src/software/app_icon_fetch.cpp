/*
 * Gathers the icon URLs to try for a site and downloads one candidate as a checked image.
 * collectIconCandidateUrls fetches the home page through fetchIconPageHtml, ranks its icon
 * references, resolves them against the site and appends two fixed fallbacks on the site's origin.
 * downloadAndValidateAppIcon then fetches one of those URLs through the same icon client and
 * accepts it only if its format can be recognised.
 */
#include "software/app_icon_fetch.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/url.h"
#include "software/app_icon_candidates.h"
#include "software/app_icon_network.h"

namespace brevault {

namespace {

constexpr uint64_t kMaxPageBytes = 1024 * 1024;
constexpr uint64_t kMaxIconBytes = 512 * 1024;

bool IsHttpScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

Result<std::string> fetchIconPageHtml(const std::string& siteUrl) {
  // Only address literals are judged here; host names are checked by the client when it connects.
  if (!isSafeIconTargetUrl(siteUrl)) return Fail("site url is not a safe public http(s) url");
  Result<IconHttpResponse> response =
      IconHttpGet(siteUrl, {"Accept: text/html,application/xhtml+xml"}, kMaxPageBytes);
  if (!response) return Fail(response.error());
  if (response->status != 200) {
    return Fail(fmt::format("site returned HTTP status {}", response->status));
  }
  return std::move(response->body);
}

IconCandidateUrls collectIconCandidateUrls(const std::string& siteUrl) {
  Result<Url> site = ParseUrl(siteUrl);
  // An unparsable site gives an empty list with pageAnswered still true.
  if (!site) return {};
  IconCandidateUrls candidates;
  std::vector<std::string> urls;
  Result<std::string> page = fetchIconPageHtml(siteUrl);
  // Only a failure with no answer makes the page's candidates unknown; a refusal or a non-200
  // status is an answer, and the fallbacks are still tried.
  if (!page && page.error().Is(ErrIconNoAnswer)) candidates.pageAnswered = false;
  if (page) {
    for (const appIconCandidate& candidate : extractIconCandidates(*page)) {
      Result<Url> reference = ParseUrl(candidate.href);
      if (!reference) continue;
      Url resolved = ResolveReference(*site, *reference);
      // A reference that resolves to any other scheme, or to no host, is dropped.
      if (IsHttpScheme(resolved.scheme) && !resolved.host.empty()) {
        urls.push_back(resolved.String());
      }
    }
  }
  // The fallbacks come after every page candidate, so the page's ranking wins.
  urls.push_back(site->Origin() + "/favicon.ico");
  urls.push_back(site->Origin() + "/apple-touch-icon.png");
  std::vector<std::string>& unique = candidates.urls;
  for (std::string& url : urls) {
    // The first occurrence is kept, so a page link to /favicon.ico keeps its ranked place.
    if (url.empty() || std::find(unique.begin(), unique.end(), url) != unique.end()) continue;
    unique.push_back(std::move(url));
  }
  return candidates;
}

Result<DownloadedIcon> downloadAndValidateAppIcon(const std::string& url) {
  if (!isSafeIconTargetUrl(url)) return Fail("icon url is not a safe public http(s) url");
  // Reading one byte past the limit tells a 512 KiB icon from a larger one: a 600 KiB body stops
  // at 524289 bytes and is then rejected below.
  Result<IconHttpResponse> response = IconHttpGet(url, {}, kMaxIconBytes + 1);
  if (!response) return Fail(response.error());
  if (response->status != 200) {
    return Fail(fmt::format("icon returned HTTP status {}", response->status));
  }
  if (response->body.empty() || response->body.size() > kMaxIconBytes) {
    return Fail(fmt::format("icon is empty or larger than {} bytes", kMaxIconBytes));
  }
  // The bytes decide first; the header is consulted only when they match no signature.
  std::optional<IconFormat> format = sniffIconFormat(response->body);
  if (!format) format = iconFormatFromContentType(response->contentType);
  if (!format) return Fail("icon is not a supported image format");
  return DownloadedIcon{*format, std::move(response->body)};
}

}  // namespace brevault

/*
 * Builds the HTTP options every icon request uses and runs one GET with them. Requests are limited
 * to safe addresses, checked redirects, a ten-second deadline and a fixed User-Agent, plus host
 * overrides that tests set. IconHttpGet replaces the address and redirect callbacks with counting
 * wrappers so that it can sort failures afterwards: a refusal by these rules is returned as is,
 * and any other failure is wrapped in ErrIconNoAnswer. The override list is the only state shared
 * between calls, and a mutex guards it.
 */
#include "software/app_icon_network.h"

#include <mutex>

#include "common/url.h"

namespace brevault {

namespace {

constexpr int kMaxIconRedirects = 4;
constexpr char kBrowserUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/126.0.0.0 Safari/537.36";
constexpr std::chrono::seconds kIconRequestLimit{10};

std::mutex overridesMu;
std::vector<std::string> resolveOverrides;

// What the rules did to one request: a refusal by them is an answer about the site, a failure
// to reach it is not.
struct RuleOutcome {
  // Set on every redirect check, so it reflects the latest one.
  bool redirectRefused = false;
  // Addresses of the current hop the safe-address rule let through and refused.
  int allowed = 0;
  int refused = 0;
  // True when at least one address of the current hop was tried and every one was refused.
  bool OnlyUnsafeAddresses() const { return allowed == 0 && refused > 0; }
};

}  // namespace

const Error ErrIconNoAnswer = Error::Sentinel("no answer from the icon's server");

bool isSafeIconIp(const platform::IpAddress& address) {
  return !(address.IsLoopback() || address.IsPrivate() || address.IsLinkLocalUnicast() ||
           address.IsLinkLocalMulticast() || address.IsMulticast() || address.IsUnspecified());
}

bool isSafeIconTargetUrl(std::string_view url) {
  Result<Url> parsed = ParseUrl(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return false;
  std::string host = parsed->Hostname();
  if (host.empty()) return false;
  std::optional<platform::IpAddress> literal = platform::ParseIpAddress(host);
  // A host name that is not an address literal passes here.
  return !literal || isSafeIconIp(*literal);
}

Status checkIconRedirectTarget(const std::string& target, int number) {
  // A redirect number above 4 is refused before its target is looked at.
  if (number > kMaxIconRedirects) return Fail("icon request follows too many redirects");
  if (!isSafeIconTargetUrl(target)) {
    return Fail("icon redirect target is not a safe public http(s) url");
  }
  return Ok();
}

platform::HttpOptions IconHttpOptions() {
  platform::HttpOptions options;
  options.allowPlainHttp = true;
  options.connectTimeout = kIconRequestLimit;
  // The deadline is fixed at creation, so options must be built fresh for each request;
  // IconHttpGet does that on every call.
  options.deadline = std::chrono::steady_clock::now() + kIconRequestLimit;
  options.allowAddress = &isSafeIconIp;
  options.checkRedirect = &checkIconRedirectTarget;
  options.userAgent = kBrowserUserAgent;
  // The vector is copied under the lock because a test may replace it while requests are being set
  // up.
  std::lock_guard lock(overridesMu);
  options.resolveOverrides = resolveOverrides;
  return options;
}

Result<IconHttpResponse> IconHttpGet(const std::string& url, std::vector<std::string> headers,
                                     size_t maxBody) {
  platform::HttpOptions options = IconHttpOptions();
  options.headers = std::move(headers);
  RuleOutcome rules;
  // This applies the same rule as isSafeIconIp but also counts the outcome, for sorting failures
  // after the transfer.
  options.allowAddress = [&rules](const platform::IpAddress& address) {
    bool safe = isSafeIconIp(address);
    ++(safe ? rules.allowed : rules.refused);
    return safe;
  };
  options.checkRedirect = [&rules](const std::string& target, int number) -> Status {
    Status allowed = checkIconRedirectTarget(target, number);
    rules.redirectRefused = !allowed;
    // The counts are cleared so that only the addresses of the last hop decide
    // OnlyUnsafeAddresses.
    rules.allowed = rules.refused = 0;  // the next hop connects afresh
    return allowed;
  };
  bool answered = false;
  IconHttpResponse response;
  platform::HttpStreamHandlers handlers;
  handlers.onHead = [&](const platform::HttpResponseHead& head) {
    answered = true;
    response.status = head.status;
    response.contentType = head.contentType;
    return Ok();
  };
  handlers.onBody = [&](std::string_view data) -> Status {
    // Only the bytes up to maxBody are kept; the sentinel error then asks the stream to stop
    // reading.
    response.body.append(data.substr(0, maxBody - response.body.size()));
    if (response.body.size() >= maxBody) return Fail(platform::ErrHttpEnoughBody);
    return Ok();
  };
  Status done = platform::HttpStream(url, options, handlers);
  if (done) return response;
  if (rules.redirectRefused || (!answered && rules.OnlyUnsafeAddresses())) {
    return Fail(done.error());
  }
  // Every other failure, including one after a head arrived, is wrapped so that callers can test
  // it with Is(ErrIconNoAnswer).
  return Fail(Error::WithDetail(ErrIconNoAnswer, done.error().message()));
}

void SetIconResolveOverridesForTesting(std::vector<std::string> overrides) {
  std::lock_guard lock(overridesMu);
  resolveOverrides = std::move(overrides);
}

}  // namespace brevault

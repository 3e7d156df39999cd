/*
 * Runs HTTP GET requests on libcurl through three front ends: HttpGet collects the body in a
 * string, HttpDownloadFile writes it to a file, and HttpStream hands the head and body to the
 * caller's handlers. Each fills a Transfer and calls Perform, which registers callbacks sharing
 * that Transfer. OnHeader parses heads and vets redirects, OnBody enforces the size limit and
 * feeds the sink, OnProgress applies cancellation and time limits, and OnOpenSocket filters the
 * addresses to be dialled. A callback that stops the transfer records why in abortReason, which
 * Perform reports instead of libcurl's error.
 */
#include "platform/http_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "common/url.h"
#include "platform/linux/curl_transfer.h"
#include "platform/linux/unique_fd.h"

namespace brevault::platform {

const Error ErrHttpIdleTimeout = Error::Sentinel("no response data within the idle limit");
const Error ErrHttpDeadlineReached = Error::Sentinel("timed out");
const Error ErrHttpEnoughBody = Error::Sentinel("enough of the body was read");

namespace {

using Clock = std::chrono::steady_clock;

// Where the body goes and why a transfer was stopped from our side.
struct Transfer {
  // Not owned: it points at the caller's options for the whole of Perform.
  const HttpOptions* options = nullptr;
  std::function<Status(std::string_view)> sink;
  std::function<Status(const HttpResponseHead&)> onHead{};
  // Body bytes accepted by the sink so far, checked against options->maxBytes.
  uint64_t received = 0;
  // Set by a callback that stops libcurl; it takes precedence over the CURLcode that Perform gets
  // back.
  std::optional<Error> abortReason{};
  // The head of the response being received; handed over once its headers end.
  HttpResponseHead head{};
  // Set once the final head is delivered. It keeps onHead from running twice and switches
  // OnProgress from the header limit to the idle limit.
  bool headDelivered = false;
  // Reset with each new status line, so only a Location in the current head counts as a redirect.
  bool sawLocation = false;
  std::string location{};
  CURL* curl = nullptr;
  // Redirects vetted so far; checkRedirect receives the count starting at 1.
  int redirects = 0;
  // What the address filter did: connections it refused and connections it let through.
  int refusedAddresses = 0;
  int triedAddresses = 0;
  Clock::time_point started = Clock::now();
  // The idle limit measures from here; it moves with each body piece and with head delivery.
  Clock::time_point lastData = Clock::now();
};

// prefix must be lower case, because only text is folded, so a prefix with capitals never matches.
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string_view TrimLine(std::string_view text) {
  // Strips CR, LF and spaces at the end but only spaces at the front; tabs are kept.
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

std::string_view ReasonPhrase(long status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 410:
      return "Gone";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    // Any status not listed has no phrase, and ReadStatusLine then adds nothing.
    default:
      return "";
  }
}

// "HTTP/1.1 404 Not Found" gives "404 Not Found"; HTTP/2 sends no reason phrase, so the
// standard one is added.
void ReadStatusLine(std::string_view line, HttpResponseHead& head) {
  size_t space = line.find(' ');
  std::string_view rest = space == line.npos ? "" : TrimLine(line.substr(space + 1));
  long status = 0;
  // from_chars stops at the first non-digit, so "404 Not Found" gives 404; a line with no number
  // leaves status 0.
  std::from_chars(rest.data(), rest.data() + rest.size(), status);
  head.status = status;
  head.statusText = std::string(rest);
  // The phrase is added only when rest is a bare number, e.g. "404" becomes "404 Not Found"; a
  // status with no known phrase stays bare.
  if (rest.find(' ') == rest.npos && !ReasonPhrase(status).empty()) {
    head.statusText += " " + std::string(ReasonPhrase(status));
  }
}

Status DeliverHead(Transfer& transfer) {
  transfer.headDelivered = true;
  // Delivering the head restarts the idle clock, so the wait for headers is not counted as idle
  // time.
  transfer.lastData = Clock::now();
  if (!transfer.onHead) return Ok();
  return transfer.onHead(transfer.head);
}

// The redirect about to be followed, resolved against the address that answered it.
Status CheckRedirect(Transfer& transfer) {
  char* current = nullptr;
  // libcurl has not yet followed this Location, so the effective URL is the one whose response
  // carries it.
  curl_easy_getinfo(transfer.curl, CURLINFO_EFFECTIVE_URL, &current);
  Result<Url> base = ParseUrl(current ? current : "");
  Result<Url> reference = ParseUrl(transfer.location);
  std::string target =
      base && reference ? ResolveReference(*base, *reference).String() : transfer.location;
  // The pre-increment makes the first redirect number 1. A failing status aborts the transfer
  // before libcurl follows.
  return transfer.options->checkRedirect(target, ++transfer.redirects);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  std::string_view line(data, bytes);
  // libcurl calls this once per header line, including the status line of each interim or redirect
  // response, so a new status line starts a fresh head.
  if (line.starts_with("HTTP/")) {
    transfer->head = {};
    transfer->sawLocation = false;
    transfer->location.clear();
    ReadStatusLine(line, transfer->head);
  } else if (StartsWithIgnoreCase(line, "content-length:")) {
    // 15 is the length of "content-length:". A value with trailing text or one that overflows is
    // ignored, leaving contentLength as it was reset.
    std::string_view value = TrimLine(line.substr(15));
    uint64_t length = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error == std::errc() && end == value.data() + value.size()) {
      transfer->head.contentLength = length;
    }
  } else if (StartsWithIgnoreCase(line, "content-type:")) {
    // 13 is the length of "content-type:".
    transfer->head.contentType = std::string(TrimLine(line.substr(13)));
  } else if (StartsWithIgnoreCase(line, "location:")) {
    transfer->sawLocation = true;
    // 9 is the length of "location:".
    transfer->location = std::string(TrimLine(line.substr(9)));
  } else if (TrimLine(line).empty()) {
    long status = transfer->head.status;
    // A 3xx with a Location is a redirect libcurl will follow, so its head is never delivered; a
    // 3xx without one is delivered as final.
    bool followed = status >= 300 && status < 400 && transfer->sawLocation;
    if (followed && transfer->options->checkRedirect) {
      if (Status allowed = CheckRedirect(*transfer); !allowed) {
        transfer->abortReason = allowed.error();
        // Returning fewer bytes than given makes libcurl abort the transfer.
        return 0;
      }
    }
    // status >= 200 skips 1xx interim heads such as 100 Continue.
    if (status >= 200 && !followed && !transfer->headDelivered) {
      if (Status accepted = DeliverHead(*transfer); !accepted) {
        transfer->abortReason = accepted.error();
        return 0;
      }
    }
  }
  return bytes;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  transfer->lastData = Clock::now();
  // The check comes before the sink sees the piece. With maxBytes 10 and 8 received, a 4-byte
  // piece is refused whole, so the sink never gets more than maxBytes.
  if (transfer->received + bytes > transfer->options->maxBytes) {
    transfer->abortReason =
        Error(fmt::format("body exceeds {} bytes", transfer->options->maxBytes));
    // curl_easy_perform then returns a write error, and abortReason carries the real cause.
    return CURL_WRITEFUNC_ERROR;
  }
  if (Status written = transfer->sink({data, bytes}); !written) {
    transfer->abortReason = written.error();
    return CURL_WRITEFUNC_ERROR;
  }
  // The piece is counted only after the sink accepts it.
  transfer->received += bytes;
  return bytes;
}

// libcurl calls this periodically even while no data moves, which is why the time limits are
// checked here. A nonzero return aborts the transfer.
int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  const HttpOptions& options = *transfer->options;
  Clock::time_point clock = Clock::now();
  // The order of checks decides which reason wins when several apply: cancellation, then the
  // deadline, then the header wait, then idleness.
  if (options.stop.stop_requested()) {
    transfer->abortReason = Error("cancelled");
    return 1;
  }
  if (options.deadline && clock >= *options.deadline) {
    transfer->abortReason = ErrHttpDeadlineReached;
    return 1;
  }
  // Measured from the Transfer's construction, so it spans resolving, connecting and redirects
  // until a final head arrives.
  if (options.headerTimeout && !transfer->headDelivered &&
      clock - transfer->started >= *options.headerTimeout) {
    transfer->abortReason = Error("timed out awaiting response headers");
    return 1;
  }
  if (options.idleReadTimeout && transfer->headDelivered &&
      clock - transfer->lastData >= *options.idleReadTimeout) {
    transfer->abortReason = ErrHttpIdleTimeout;
    return 1;
  }
  // now is the number of bytes received so far; total is 0 when libcurl does not know the size,
  // and 0 is passed on.
  if (options.onProgress && now > 0) {
    options.onProgress(static_cast<uint64_t>(now), total > 0 ? static_cast<uint64_t>(total) : 0);
  }
  return 0;
}

// Any other address family gives no address, and OnOpenSocket then refuses it.
std::optional<IpAddress> AddressOf(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    std::array<uint8_t, 4> octets{};
    std::memcpy(octets.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    return IpAddress::FromV4(octets);
  }
  if (address->sa_family == AF_INET6) {
    IpAddress ip;
    std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
    return ip;
  }
  return std::nullopt;
}

// Sees every address libcurl is about to connect to (the host's or a proxy's), after
// resolution: the only place where a name that resolves to a forbidden address can be stopped.
curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* transfer = static_cast<Transfer*>(user);
  std::optional<IpAddress> ip = AddressOf(&address->addr);
  // With CURL_SOCKET_BAD, libcurl counts this address as failed and can try the next one. The
  // counts let ConnectFailure tell a refusal from an unreachable host.
  if (!ip || !transfer->options->allowAddress(*ip)) {
    ++transfer->refusedAddresses;
    return CURL_SOCKET_BAD;
  }
  ++transfer->triedAddresses;
  // SOCK_CLOEXEC keeps the socket out of child processes.
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::string HostOfEffectiveUrl(CURL* c) {
  char* current = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &current);
  Result<Url> url = ParseUrl(current ? current : "");
  // Falls back to the raw URL text when it does not parse.
  return url ? url->Hostname() : std::string(current ? current : "");
}

// A connection failure in the words of the address filter, where it was involved.
std::string ConnectFailure(const Transfer& transfer, CURLcode code, const std::string& cause) {
  // Only a failed connect with the filter on gets the filter's wording; every other error keeps
  // libcurl's text.
  if (!transfer.options->allowAddress || code != CURLE_COULDNT_CONNECT) return cause;
  std::string host = HostOfEffectiveUrl(transfer.curl);
  // No address was let through but at least one was refused, so every address that was tried had
  // been filtered out.
  if (transfer.triedAddresses == 0 && transfer.refusedAddresses > 0) {
    return fmt::format("host {} resolves only to unsafe addresses", host);
  }
  return fmt::format("failed to dial {} at a safe address: {}", host, cause);
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Slist MakeList(const std::vector<std::string>& items) {
  curl_slist* list = nullptr;
  // An empty vector gives a null list, which libcurl takes as no entries.
  for (const std::string& item : items) list = curl_slist_append(list, item.c_str());
  return Slist(list);
}

// What the shared transfer set-up leaves to this client: redirects, keep-alive, stall limits,
// proxy and trust.
void ApplyConnectionOptions(CURL* c, const HttpOptions& options) {
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  // A redirect check decides on its own how many redirects it lets through.
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.checkRedirect ? -1L : options.maxRedirects);
  curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
  // Keep-alive probes start after 30 s idle and repeat every 30 s.
  curl_easy_setopt(c, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(c, CURLOPT_TCP_KEEPINTVL, 30L);
  // A pooled connection idle for more than 90 s is not reused.
  curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, 90L);
  // Without an idle limit, libcurl's own low-speed check aborts a transfer that stays under 1
  // byte/s for stallTimeout seconds. With an idle limit, OnProgress does the timing instead.
  if (!options.idleReadTimeout) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallTimeout.count()));
  }
  if (options.directConnection) {
    // An empty proxy and a no-proxy list of * turn off every proxy, including any taken from the
    // environment.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  }
  if (!options.extraCaFile.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, options.extraCaFile.c_str());
  }
  curl_easy_setopt(c, CURLOPT_USERAGENT, options.userAgent.c_str());
}

// `requireSuccess`: a status outside 2xx is an error (the plain GET and download).
Status Perform(const std::string& url, Transfer& transfer, bool requireSuccess) {
  const HttpOptions& options = *transfer.options;
  CurlTransfer curl(options.allowPlainHttp, options.connectTimeout);
  if (!curl) return Fail(fmt::format("GET {}: failed to create the transfer", url));
  CURL* c = curl.get();
  transfer.curl = c;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  ApplyConnectionOptions(c, options);
  // libcurl keeps only pointers to these lists, so they must outlive curl_easy_perform; both live
  // until Perform returns.
  Slist headers = MakeList(options.headers);
  Slist resolve = MakeList(options.resolveOverrides);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());
  // Without allowAddress no socket hook is set, and libcurl dials every address it resolves.
  if (options.allowAddress) {
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &transfer);
  }
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

  // Blocks until the transfer ends; every callback runs on this thread during the call.
  CURLcode code = curl_easy_perform(c);
  if (transfer.abortReason) {
    // HttpStream's caller gets the reason unwrapped, so it can test for sentinels such as
    // ErrHttpEnoughBody; the others get it prefixed with the URL.
    if (!requireSuccess) return Fail(*transfer.abortReason);
    return Fail(fmt::format("GET {}", url), *transfer.abortReason);
  }
  if (code != CURLE_OK) {
    std::string cause = curl.FailureText(code);
    return Fail(fmt::format("GET {}: {}", url, ConnectFailure(transfer, code, cause)));
  }
  // onHead still runs once when OnHeader never delivered a head during the transfer.
  if (!transfer.headDelivered) {
    if (Status accepted = DeliverHead(transfer); !accepted) return accepted;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // The status is libcurl's last response code, after any redirects.
  if (requireSuccess && (status < 200 || status > 299)) {
    return Fail(fmt::format("GET {}: unexpected HTTP status {}", url, status));
  }
  return Ok();
}

}  // namespace

Result<std::string> HttpGet(const std::string& url, const HttpOptions& options) {
  std::string body;
  // The brace form sets only options and sink; the other Transfer fields keep their defaults,
  // which start both clocks here.
  Transfer transfer{&options, [&body](std::string_view data) {
                      body.append(data);
                      return Ok();
                    }};
  if (Status done = Perform(url, transfer, true); !done) return Fail(done.error());
  return body;
}

Status HttpDownloadFile(const std::string& url, const std::filesystem::path& target,
                        const HttpOptions& options, uint32_t mode) {
  // Opened before the request. O_TRUNC empties an existing file even when the request then fails,
  // and the file is then removed.
  UniqueFd fd(open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!fd.valid()) return Fail(SystemError("open", target.string(), errno));
  Transfer transfer{&options, [&](std::string_view data) -> Status {
                      while (!data.empty()) {
                        ssize_t written = write(fd.get(), data.data(), data.size());
                        if (written < 0 && errno == EINTR) continue;
                        if (written < 0) {
                          return Fail(SystemError("write", target.string(), errno));
                        }
                        data.remove_prefix(static_cast<size_t>(written));
                      }
                      return Ok();
                    }};
  Status done = Perform(url, transfer, true);
  // A close error also counts as failure, since a write error can surface only at close.
  if (done && fd.Close() != 0) done = Fail(SystemError("close", target.string(), errno));
  // On any failure the partial or empty file is unlinked, and the unlink result is ignored.
  if (!done) unlink(target.c_str());
  return done;
}

Status HttpStream(const std::string& url, const HttpOptions& options,
                  const HttpStreamHandlers& handlers) {
  Transfer transfer{&options, handlers.onBody, handlers.onHead};
  Status done = Perform(url, transfer, false);
  // A handler that returns ErrHttpEnoughBody stops the transfer on purpose, so that stop counts as
  // success.
  if (!done && done.error().Is(ErrHttpEnoughBody)) return Ok();
  return done;
}

}  // namespace brevault::platform

#include "platform/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "platform/linux/unique_fd.h"
#include "platform/url.h"

namespace brevault::platform {

namespace {

constexpr int kDefaultMaxRedirects = 5;

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Where the body goes and why a transfer was stopped from our side.
struct Transfer {
  const HttpOptions* options = nullptr;
  std::function<Status(std::string_view)> sink;
  CURL* curl = nullptr;
  uint64_t received = 0;
  bool keptEnough = false;
  std::optional<Error> abortReason{};
  // What the address filter did during the current request.
  int refusedAddresses = 0;
  int triedAddresses = 0;
};

bool IsRedirectAnswer(CURL* curl) {
  char* target = nullptr;
  return curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  // The body of a redirect is not the answer.
  if (IsRedirectAnswer(transfer->curl)) return bytes;
  const HttpOptions& options = *transfer->options;
  std::string_view chunk(data, bytes);
  if (options.keepFirstBytes && transfer->received + bytes >= *options.keepFirstBytes) {
    chunk = chunk.substr(0, *options.keepFirstBytes - transfer->received);
    transfer->keptEnough = true;
  }
  if (transfer->received + chunk.size() > options.maxBytes) {
    transfer->abortReason = Error(fmt::format("body exceeds {} bytes", options.maxBytes));
    return CURL_WRITEFUNC_ERROR;
  }
  if (Status written = transfer->sink(chunk); !written) {
    transfer->abortReason = written.error();
    return CURL_WRITEFUNC_ERROR;
  }
  transfer->received += chunk.size();
  return transfer->keptEnough ? CURL_WRITEFUNC_ERROR : bytes;
}

int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  const HttpOptions& options = *transfer->options;
  if (options.stop.stop_requested()) {
    transfer->abortReason = Error("cancelled");
    return 1;
  }
  if (options.deadline && std::chrono::steady_clock::now() >= *options.deadline) {
    transfer->abortReason = Error("timed out");
    return 1;
  }
  if (options.onProgress && now > 0) {
    options.onProgress(static_cast<uint64_t>(now), total > 0 ? static_cast<uint64_t>(total) : 0);
  }
  return 0;
}

std::optional<IpAddress> AddressOf(const sockaddr* address) {
  IpAddress ip;
  if (address->sa_family == AF_INET) {
    ip.isV4 = true;
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    std::memcpy(ip.bytes.data(), &v4->sin_addr, 4);
    return ip;
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    std::memcpy(ip.bytes.data(), &v6->sin6_addr, 16);
    return ip;
  }
  return std::nullopt;
}

// Sees every address libcurl is about to connect to (the host's or the proxy's), after
// resolution: the only place where a name that resolves to a forbidden address can be stopped.
curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* transfer = static_cast<Transfer*>(user);
  std::optional<IpAddress> ip = AddressOf(&address->addr);
  if (!ip || !transfer->options->allowAddress(*ip)) {
    ++transfer->refusedAddresses;
    return CURL_SOCKET_BAD;
  }
  ++transfer->triedAddresses;
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Environment(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    if (const char* value = std::getenv(name); value && *value) return value;
  }
  return {};
}

// The proxy for one request, "" for a direct connection.
std::string EnvironmentProxy(const std::string& url) {
  std::optional<UrlParts> parts = ParseUrlParts(url);
  if (!parts) return {};
  return parts->scheme == "https" ? Environment("HTTPS_PROXY", "https_proxy")
                                  : Environment("HTTP_PROXY", "http_proxy");
}

std::string HostOf(const std::string& url) {
  std::optional<UrlParts> parts = ParseUrlParts(url);
  if (!parts) return url;
  return parts->host;
}

void SetCommonOptions(CURL* c, Transfer& transfer, curl_slist* headers, curl_slist* resolve) {
  const HttpOptions& options = *transfer.options;
  const char* protocols = options.allowPlainHttp ? "http,https" : "https";
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallTimeout.count()));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Brevault");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_RESOLVE, resolve);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  if (options.allowAddress) {
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &transfer);
  }
  if (options.proxyFromEnvironment) {
    std::string noProxy = Environment("NO_PROXY", "no_proxy");
    curl_easy_setopt(c, CURLOPT_NOPROXY, noProxy.c_str());  // copied by libcurl
  }
}

Slist MakeList(const std::vector<std::string>& items) {
  curl_slist* list = nullptr;
  for (const std::string& item : items) list = curl_slist_append(list, item.c_str());
  return Slist(list);
}

// Why one request failed, in the words of the address filter where it was involved.
Error RequestError(const Transfer& transfer, CURLcode code, const char* errorText,
                   const std::string& connectHost) {
  std::string cause = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
  if (transfer.options->allowAddress && code == CURLE_COULDNT_CONNECT) {
    if (transfer.triedAddresses == 0 && transfer.refusedAddresses > 0) {
      return Error(fmt::format("host {} resolves only to unsafe addresses", connectHost));
    }
    return Error(fmt::format("failed to dial {} at a safe address: {}", connectHost, cause));
  }
  return Error(cause);
}

// One request without following redirects. The target of a redirect answer is returned in
// `redirect`.
Status PerformOne(CURL* c, Transfer& transfer, const std::string& url,
                  std::optional<std::string>& redirect) {
  const HttpOptions& options = *transfer.options;
  transfer.refusedAddresses = 0;
  transfer.triedAddresses = 0;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  std::string proxy;
  if (options.proxyFromEnvironment) {
    proxy = EnvironmentProxy(url);
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  }
  if (options.deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *options.deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Fail("timed out");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  }
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  CURLcode code = curl_easy_perform(c);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  if (transfer.abortReason) return Fail(*transfer.abortReason);
  if (code != CURLE_OK && !(transfer.keptEnough && code == CURLE_WRITE_ERROR)) {
    return Fail(
        RequestError(transfer, code, errorText, proxy.empty() ? HostOf(url) : HostOf(proxy)));
  }
  char* target = nullptr;
  redirect.reset();
  if (!transfer.keptEnough && curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target) == CURLE_OK &&
      target) {
    redirect = target;
  }
  return Ok();
}

Result<long> Perform(const std::string& url, Transfer& transfer, std::string* contentType) {
  GlobalInit();
  const HttpOptions& options = *transfer.options;
  CurlHandle curl(curl_easy_init());
  if (!curl) return Fail(fmt::format("GET {}: failed to create the transfer", url));
  transfer.curl = curl.get();
  Slist headers = MakeList(options.headers);
  Slist resolve = MakeList(options.resolveOverrides);
  SetCommonOptions(curl.get(), transfer, headers.get(), resolve.get());

  std::string current = url;
  for (int redirects = 0;; ++redirects) {
    std::optional<std::string> redirect;
    if (Status done = PerformOne(curl.get(), transfer, current, redirect); !done) {
      return Fail(fmt::format("GET {}", url), done.error());
    }
    if (!redirect) break;
    if (options.checkRedirect) {
      if (Status allowed = options.checkRedirect(*redirect, redirects + 1); !allowed) {
        return Fail(fmt::format("GET {}", url), allowed.error());
      }
    } else if (redirects + 1 > kDefaultMaxRedirects) {
      return Fail(fmt::format("GET {}: stopped after {} redirects", url, kDefaultMaxRedirects));
    }
    current = *redirect;
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (contentType) {
    char* type = nullptr;
    if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
      *contentType = type;
    }
  }
  return status;
}

Status RequireSuccess(const std::string& url, long status) {
  if (status < 200 || status > 299) {
    return Fail(fmt::format("GET {}: unexpected HTTP status {}", url, status));
  }
  return Ok();
}

}  // namespace

Result<HttpResponse> HttpFetch(const std::string& url, const HttpOptions& options) {
  HttpResponse response;
  Transfer transfer{&options, [&response](std::string_view data) {
                      response.body.append(data);
                      return Ok();
                    }};
  Result<long> status = Perform(url, transfer, &response.contentType);
  if (!status) return Fail(status.error());
  response.status = *status;
  return response;
}

Result<std::string> HttpGet(const std::string& url, const HttpOptions& options) {
  std::string body;
  Transfer transfer{&options, [&body](std::string_view data) {
                      body.append(data);
                      return Ok();
                    }};
  Result<long> status = Perform(url, transfer, nullptr);
  if (!status) return Fail(status.error());
  if (Status success = RequireSuccess(url, *status); !success) return Fail(success.error());
  return body;
}

Status HttpDownloadFile(const std::string& url, const std::filesystem::path& target,
                        const HttpOptions& options, uint32_t mode) {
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
  Result<long> status = Perform(url, transfer, nullptr);
  Status done = status ? RequireSuccess(url, *status) : Status(Fail(status.error()));
  if (done && fd.Close() != 0) done = Fail(SystemError("close", target.string(), errno));
  if (!done) unlink(target.c_str());
  return done;
}

}  // namespace brevault::platform

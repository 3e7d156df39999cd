#include "platform/http_exchange.h"

#include <cstdlib>
#include <memory>

#include "common/text.h"
#include "platform/linux/curl_transfer.h"

namespace brevault::platform {

namespace {

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Exchange {
  const HttpExchangeHandlers* handlers = nullptr;
  int status = 0;
  HttpHeaders headers;
  bool headSent = false;
  bool abandoned = false;
};

bool DeliverHead(Exchange& exchange) {
  if (exchange.headSent) return true;
  exchange.headSent = true;
  if (!exchange.handlers->onHead(exchange.status, exchange.headers)) exchange.abandoned = true;
  return !exchange.abandoned;
}

// Status lines start a new head (an interim 1xx answer is dropped); the blank line after a final
// status ends it.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  size_t bytes = size * count;
  std::string_view line = TrimSpace(std::string_view(data, bytes));
  if (line.starts_with("HTTP/")) {
    exchange->headers.clear();
    std::vector<std::string_view> fields = SplitFields(line);
    exchange->status = fields.size() >= 2 ? std::atoi(std::string(fields[1]).c_str()) : 0;
  } else if (line.empty()) {
    if (exchange->status >= 200 && !DeliverHead(*exchange)) return 0;
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    exchange->headers.emplace_back(std::string(TrimSpace(line.substr(0, colon))),
                                   std::string(TrimSpace(line.substr(colon + 1))));
  }
  return bytes;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  size_t bytes = size * count;
  if (!DeliverHead(*exchange)) return CURL_WRITEFUNC_ERROR;
  if (!exchange->handlers->onBody({data, bytes})) {
    exchange->abandoned = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Runs the transfer and looks at `abandoned` between steps and at least every 100 ms: a held
// stream that sends nothing is given up at once, where curl_easy_perform asked its progress
// callback only every 200 ms or so.
Status Perform(CurlTransfer& curl, Exchange& exchange) {
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi) return Fail("failed to create the transfer");
  if (curl_multi_add_handle(multi.get(), curl.get()) != CURLM_OK) {
    return Fail("failed to create the transfer");
  }
  const auto& abandoned = exchange.handlers->abandoned;
  CURLMcode failed = CURLM_OK;
  for (int running = 1; running > 0 && !exchange.abandoned;) {
    if ((failed = curl_multi_perform(multi.get(), &running)) != CURLM_OK) break;
    if (abandoned && abandoned()) exchange.abandoned = true;
    if (running == 0 || exchange.abandoned) break;
    if ((failed = curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr)) != CURLM_OK) break;
  }
  CURLcode code = CURLE_OK;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
    if (message->msg == CURLMSG_DONE) code = message->data.result;
  }
  curl_multi_remove_handle(multi.get(), curl.get());
  if (exchange.abandoned) return Fail("cancelled");
  if (failed != CURLM_OK) return Fail(curl_multi_strerror(failed));
  if (code != CURLE_OK) return Fail(curl.FailureText(code));
  return Ok();
}

// A proxy without a port gets its scheme's usual one (curl would assume 1080 for every kind), and
// SOCKS proxies resolve the destination's name themselves.
std::string CurlProxy(std::string proxy) {
  if (proxy.starts_with("socks5://")) proxy = "socks5h://" + proxy.substr(9);
  size_t hostStart = proxy.find("://") + 3;
  size_t hostEnd = proxy.find('/', hostStart);
  std::string authority = proxy.substr(hostStart, hostEnd - hostStart);
  std::string_view host = std::string_view(authority).substr(authority.rfind('@') + 1);
  bool hasPort = host.starts_with("[") ? host.find("]:") != std::string_view::npos
                                       : host.find(':') != std::string_view::npos;
  if (!hasPort) {
    std::string port = proxy.starts_with("https://")  ? "443"
                       : proxy.starts_with("http://") ? "80"
                                                      : "1080";
    proxy.insert(hostStart + authority.size(), ":" + port);
  }
  return proxy;
}

}  // namespace

Status HttpExchange(const HttpExchangeRequest& request, const HttpExchangeHandlers& handlers) {
  // Redirects are not followed, so the redirect schemes do not matter here.
  CurlTransfer curl(request.allowPlainHttp, request.connectTimeout);
  if (!curl) return Fail("failed to create the transfer");
  CURL* c = curl.get();
  std::unique_ptr<curl_slist, ListDeleter> headerList;
  auto addHeader = [&](const std::string& line) {
    headerList.reset(curl_slist_append(headerList.release(), line.c_str()));
  };
  for (const auto& [name, value] : request.headers) {
    // "Name;" sends a header whose value is empty; "Name:" would remove it.
    addHeader(value.empty() ? name + ";" : name + ": " + value);
  }
  addHeader("Expect:");  // no 100-continue round trip before the body

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  bool sendsBody = !request.body.empty() || request.method == "POST" || request.method == "PUT" ||
                   request.method == "PATCH";
  if (sendsBody) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
  std::string proxy = request.proxyUrl ? CurlProxy(*request.proxyUrl) : "";
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());  // "" also ignores the environment
  // The caller's choice stands: libcurl would otherwise still skip it for the hosts the
  // environment's no_proxy names.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);

  Exchange exchange;
  exchange.handlers = &handlers;
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &exchange);

  if (Status performed = Perform(curl, exchange); !performed) return performed;
  // An answer without a body still has its head delivered.
  if (!DeliverHead(exchange)) return Fail("cancelled");
  return Ok();
}

}  // namespace brevault::platform

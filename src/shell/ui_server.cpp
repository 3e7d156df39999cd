/*
 * Serves the front end and the service's methods to a local browser page over loopback HTTP. The
 * constructor calls Install, which sets one pre-routing gate and then the routes: method calls,
 * the two method-name lists, the event stream, and static files with a token handoff at "/". The
 * gate checks the Host header on every request, and the token and origin only under /api/. Start
 * binds and then listens on a background thread, and Stop ends event streams before stopping that
 * loop and joining it. The page gets the token once through /?token=, which becomes a cookie named
 * after the port.
 */
#include "shell/ui_server.h"

#include <httplib.h>
#include <openssl/crypto.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <optional>
#include <thread>

#include "app/app.h"
#include "common/embedded_file.h"
#include "http_server/local_http_server.h"
#include "shell/event_bus.h"
#include "shell/method_registry.h"
#include "shell/static_bundle.h"

namespace brevault {

// Generated from the front-end bundle (cmake/FrontendBundle.cmake).
std::span<const EmbeddedFile> EmbeddedUiFiles();

namespace {

// Cookies ignore the port, so every instance on 127.0.0.1 is sent every instance's cookie: each
// one names its own after its port, so opening a second never overwrites the first's token.
constexpr const char* kCookiePrefix = "brevault_token_";
// Passed to set_payload_max_length, so cpp-httplib refuses any request body over 16 MiB before a
// handler sees it.
constexpr size_t kMaxRequestBody = 16 * 1024 * 1024;
// Long calls (a flash runs for many minutes on its calling thread), open event streams and idle
// keep-alive connections each hold a server thread while they last. Any local client may connect
// before it shows the token, so an idle one gives its thread back after a few seconds, and the
// bound is near the number of connections a process may have open at all.
constexpr LocalHttpServerLimits kServerLimits{.maxThreads = 512,
                                              .keepAliveTimeout = std::chrono::seconds(5),
                                              .requestReadTimeout = std::chrono::seconds(5),
                                              .writeTimeout = std::chrono::seconds(30)};

// A length difference returns false at once. Equal lengths go through CRYPTO_memcmp, whose time
// does not depend on where the bytes differ.
bool ConstantTimeEquals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Splits the Cookie header on ';', strips leading spaces and returns the value of the first pair
// whose name matches exactly. The '=' check stops "brevault_token_8080" from matching
// "brevault_token_80801=x". Returns "" when the header or the pair is missing.
std::string CookieValue(const httplib::Request& req, std::string_view name) {
  std::string cookies = req.get_header_value("Cookie");
  std::string_view rest = cookies;
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string_view pair = rest.substr(0, end);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
    // The last pair has no ';' after it, so the loop ends here.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return "";
}

// Every refusal and failure uses this shape: the given status with a body of {"error": message}.
void SendError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(WriteJsonCompact(Json{{"error", message}}), "application/json");
}

}  // namespace

// State shared by the gate, the routes and the listener thread. boundPort stays 0 until Start
// stores the real port, and the Host, Origin and cookie-name checks all use it.
struct UiServer::Impl {
  App& app;
  EventBus& bus;
  const MethodRegistry& methods;
  const MethodRegistry& shellCalls;
  UiServerOptions options;
  httplib::Server server;
  std::thread thread;
  // Set once listen_after_bind returns, even if it returns early. Stop uses it to stop waiting for
  // a loop that has already ended.
  std::atomic<bool> listenerDone{false};
  int boundPort = 0;
  StaticBundle bundle;
  std::mutex streamsMu;
  // AddStream trims from the front, so the streams that have been open longest are ended first.
  std::deque<std::shared_ptr<EventBus::Subscription>> streams;  // oldest first

  // An empty file list means the bundle built into the program is served.
  Impl(App& a, EventBus& b, const MethodRegistry& m, const MethodRegistry& s, UiServerOptions o,
       std::span<const EmbeddedFile> f)
      : app(a),
        bus(b),
        methods(m),
        shellCalls(s),
        options(std::move(o)),
        bundle(f.empty() ? EmbeddedUiFiles() : f) {}

  // Port 8080 gives "brevault_token_8080".
  std::string CookieName() const { return fmt::format("{}{}", kCookiePrefix, boundPort); }

  bool HostAllowed(const httplib::Request& req) const {
    std::string host = req.get_header_value("Host");
    return host == fmt::format("127.0.0.1:{}", boundPort) ||
           host == fmt::format("localhost:{}", boundPort);
  }

  // A "Bearer <token>" header is tried first; substr(7) drops "Bearer ". Otherwise the port-named
  // cookie must hold the token.
  bool Authorized(const httplib::Request& req) const {
    std::string auth = req.get_header_value("Authorization");
    if (auth.starts_with("Bearer ") && ConstantTimeEquals(auth.substr(7), options.token))
      return true;
    return ConstantTimeEquals(CookieValue(req, CookieName()), options.token);
  }

  // A state-changing request must come from our own page (or a client that sends no Origin,
  // which then needs the token anyway).
  bool SameOrigin(const httplib::Request& req) const {
    // Browsers send this header, and a cross-site value is refused even when no Origin header
    // comes with it.
    if (req.get_header_value("Sec-Fetch-Site") == "cross-site") return false;
    if (!req.has_header("Origin")) return true;
    std::string origin = req.get_header_value("Origin");
    return origin == fmt::format("http://127.0.0.1:{}", boundPort) ||
           origin == fmt::format("http://localhost:{}", boundPort);
  }

  void Install();
  void ServeCall(const MethodRegistry& registry, const httplib::Request& req,
                 httplib::Response& res);
  void ServeEvents(httplib::Response& res);
  void AddStream(const std::shared_ptr<EventBus::Subscription>& subscription);
  void RemoveStream(const std::shared_ptr<EventBus::Subscription>& subscription);
  void ServeStatic(const httplib::Request& req, httplib::Response& res);
};

void UiServer::Impl::ServeCall(const MethodRegistry& registry, const httplib::Request& req,
                               httplib::Response& res) {
  // Capture group 1 of the route pattern, so the name holds only letters, digits and '_'.
  std::string name = req.matches[1];
  const MethodHandler* handler = registry.Find(name);
  if (!handler) return SendError(res, 404, fmt::format("unknown method \"{}\"", name));
  // An empty body means a call with no arguments, [].
  Json args = Json::array();
  if (!req.body.empty()) {
    Result<Json> parsed = ParseJson(req.body);
    if (!parsed)
      return SendError(res, 400, "request body is not valid JSON: " + parsed.error().message());
    args = std::move(*parsed);
  }
  // A JSON object or scalar is refused, because handlers receive positional arguments.
  if (!args.is_array())
    return SendError(res, 400, "request body must be a JSON array of arguments");
  CallResult result;
  // A handler's exception becomes a service error that names the method, so it is answered like
  // any other failed call.
  try {
    result = (*handler)(app, args);
  } catch (const std::exception& e) {
    result = std::unexpected(
        CallError{CallFailure::kServiceError, fmt::format("{} failed: {}", name, e.what())});
  }
  // Only kBadRequest maps to 400. Other failures come back as 200 with {"error": ...}, so clients
  // must tell success from failure by the "result" or "error" key.
  if (!result) {
    return SendError(res, result.error().kind == CallFailure::kBadRequest ? 400 : 200,
                     result.error().message);
  }
  res.set_content(WriteJsonCompact(Json{{"result", std::move(*result)}}), "application/json");
}

// Makes room for `subscription` by ending the oldest streams beyond the limit.
void UiServer::Impl::AddStream(const std::shared_ptr<EventBus::Subscription>& subscription) {
  // Example: with maxEventStreams 16, the 17th stream closes the oldest one. That stream's
  // provider then sees closed() and ends, and its done callback removes it.
  std::lock_guard lock(streamsMu);
  streams.push_back(subscription);
  // max(1, ...) keeps at least the newest stream, even when the limit is 0.
  while (streams.size() > std::max<size_t>(1, options.maxEventStreams)) {
    bus.Close(streams.front());
    streams.pop_front();
  }
}

// Erasing does nothing when AddStream already dropped this stream. Unsubscribe runs outside
// streamsMu.
void UiServer::Impl::RemoveStream(const std::shared_ptr<EventBus::Subscription>& subscription) {
  {
    std::lock_guard lock(streamsMu);
    std::erase(streams, subscription);
  }
  bus.Unsubscribe(subscription);
}

void UiServer::Impl::ServeEvents(httplib::Response& res) {
  auto subscription = bus.Subscribe();
  AddStream(subscription);
  // Events must reach the page as they happen. no-store keeps the stream out of caches, and
  // X-Accel-Buffering asks a buffering proxy not to hold chunks back.
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Accel-Buffering", "no");
  res.set_chunked_content_provider(
      "text/event-stream",
      [subscription, first = true](size_t, httplib::DataSink& sink) mutable {
        // The first call writes a "hello" event right away, so the page learns the stream is open
        // before any real event arrives.
        if (first) {
          first = false;
          std::string hello = EventBus::Encode("hello", Json::object());
          return sink.write(hello.data(), hello.size());
        }
        if (subscription->closed() || !sink.is_writable()) return false;
        // Waits up to 15 s for an event. On timeout it sends an SSE comment line, which keeps the
        // connection from going idle.
        std::optional<std::string> event = subscription->Next(std::chrono::seconds(15));
        // Checked again because the stream may be closed while Next is waiting; returning false
        // ends the response.
        if (subscription->closed()) return false;
        std::string text = event ? std::move(*event) : std::string(": keep-alive\n\n");
        return sink.write(text.data(), text.size());
      },
      [this, subscription](bool) { RemoveStream(subscription); });
}

void UiServer::Impl::ServeStatic(const httplib::Request& req, httplib::Response& res) {
  // "/" maps to index.html; any other path loses its leading '/'.
  std::string_view path = req.path == "/" ? "index.html" : std::string_view(req.path).substr(1);
  std::optional<StaticResponse> file = bundle.Find(path, req.get_header_value("Accept-Encoding"),
                                                   req.get_header_value("If-None-Match"));
  if (!file) return SendError(res, 404, "not found");
  // These headers are set before the 304 check, so a not-modified answer carries the same ETag and
  // caching rule. Vary is needed because the body's form depends on Accept-Encoding.
  res.set_header("Cache-Control", file->cacheControl);
  res.set_header("ETag", file->etag);
  res.set_header("Vary", "Accept-Encoding");
  res.set_header("X-Content-Type-Options", "nosniff");
  if (file->notModified) {
    res.status = 304;
    return;
  }
  if (!file->contentEncoding.empty()) res.set_header("Content-Encoding", file->contentEncoding);
  // A provider of known length is sent as it is: cpp-httplib compresses only bodies set as
  // strings, and that would cost seconds per request for the script bundle with Brotli. It also
  // streams straight from the program's image without a copy.
  std::span<const unsigned char> body = file->body;
  // The span is captured by value, and each callback writes the requested slice of it.
  res.set_content_provider(body.size(), file->contentType,
                           [body](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(reinterpret_cast<const char*>(body.data()) + offset,
                                               length);
                           });
}

void UiServer::Impl::Install() {
  // Limits go on first, before any route, so every connection obeys them.
  ApplyLocalHttpServerLimits(server, kServerLimits);
  server.set_keep_alive_max_count(100000);
  server.set_payload_max_length(kMaxRequestBody);

  // Runs before routing. A bad Host is refused on every path, static files included. Only /api/
  // paths then need the token, and only non-GET /api/ requests need the same-origin check.
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (!HostAllowed(req)) {
      SendError(res, 403, "request refused: unexpected Host header");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!req.path.starts_with("/api/")) return httplib::Server::HandlerResponse::Unhandled;
    if (!Authorized(req)) {
      SendError(res, 401, "request refused: missing or wrong token");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method != "GET" && !SameOrigin(req)) {
      SendError(res, 403, "request refused: cross-origin request");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // The pattern limits method names to letters, digits and '_', so any other name matches no
  // route.
  server.Post(R"(/api/call/([A-Za-z0-9_]+))",
              [this](const httplib::Request& req, httplib::Response& res) {
                ServeCall(methods, req, res);
              });
  server.Post(R"(/api/shell/([A-Za-z0-9_]+))",
              [this](const httplib::Request& req, httplib::Response& res) {
                ServeCall(shellCalls, req, res);
              });
  server.Get("/api/methods", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(WriteJsonCompact(Json(methods.Names())), "application/json");
  });
  // The shell's own calls, so the front end's tests can hold its client to both lists.
  server.Get("/api/shell-calls", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(WriteJsonCompact(Json(shellCalls.Names())), "application/json");
  });
  server.Get("/api/events",
             [this](const httplib::Request&, httplib::Response& res) { ServeEvents(res); });
  // Registered after the specific /api/ GET routes so those match first. Unknown /api/ paths get a
  // JSON 404 instead of falling through to the static files.
  server.Get(R"(/api/.*)", [](const httplib::Request&, httplib::Response& res) {
    SendError(res, 404, "not found");
  });
  server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    // The token handoff. A wrong token gets 401. A right one sets an HttpOnly, SameSite=Strict
    // cookie, and the 303 to "/" drops the token from the address bar.
    if (req.path == "/" && req.has_param("token")) {
      if (!ConstantTimeEquals(req.get_param_value("token"), options.token)) {
        return SendError(res, 401, "request refused: wrong token");
      }
      res.set_header("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict",
                                               CookieName(), options.token));
      res.set_redirect("/", 303);
      return;
    }
    ServeStatic(req, res);
  });
  // Fills in a JSON error only when no body was set, for example a route miss: {"error":"request
  // failed with HTTP 404"}.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) {
      res.set_content(
          WriteJsonCompact(Json{{"error", fmt::format("request failed with HTTP {}", res.status)}}),
          "application/json");
    }
  });
}

UiServer::UiServer(App& app, EventBus& bus, const MethodRegistry& methods,
                   const MethodRegistry& shellCalls, UiServerOptions options,
                   std::span<const EmbeddedFile> files)
    : impl_(std::make_unique<Impl>(app, bus, methods, shellCalls, std::move(options), files)) {
  // Routes are installed at construction, so they exist before Start begins listening.
  impl_->Install();
}

// Stop returns at once if the server never started or was already stopped.
UiServer::~UiServer() { Stop(); }

Status UiServer::Start() {
  // Port 0 asks for a free port. Binding before the listener thread starts lets boundPort hold the
  // real port before any request is checked against it.
  Result<int> port = BindLocalHttpServer(impl_->server, impl_->options.host, impl_->options.port);
  if (!port) return Fail("failed to start the UI server", port.error());
  impl_->boundPort = *port;
  impl_->thread = std::thread([this] {
    impl_->server.listen_after_bind();
    impl_->listenerDone = true;
  });
  return Ok();
}

void UiServer::Stop() {
  // A joined or never-started thread is not joinable, so a second Stop, such as the one in the
  // destructor, does nothing.
  if (!impl_ || !impl_->thread.joinable()) return;
  // Closes every subscription first, so open event streams see closed() and end.
  impl_->bus.CloseAll();
  // The server ignores a stop that comes before its loop has begun.
  while (!impl_->server.is_running() && !impl_->listenerDone) std::this_thread::yield();
  impl_->server.stop();
  impl_->thread.join();
}

// Returns 0 until Start has bound.
int UiServer::port() const { return impl_->boundPort; }

std::string UiServer::FirstUrl() const {
  return fmt::format("http://127.0.0.1:{}/?token={}", impl_->boundPort, impl_->options.token);
}

}  // namespace brevault

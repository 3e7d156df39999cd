#include "shell/ui_server.h"

#include <httplib.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>

#include <fmt/format.h>

#include <map>
#include <thread>

#include "app/app.h"
#include "common/embedded_file.h"
#include "shell/event_bus.h"
#include "shell/method_registry.h"

namespace brevault {

// Generated from the front-end bundle (cmake/FrontendBundle.cmake).
std::span<const EmbeddedFile> EmbeddedUiFiles();

namespace {

constexpr const char* kCookieName = "brevault_token";
constexpr size_t kMaxRequestBody = 16 * 1024 * 1024;
// Long calls (a flash runs for many minutes on its calling thread) and open event streams each
// hold a server thread.
constexpr size_t kServerThreads = 64;

std::string ContentType(std::string_view name) {
  static const std::map<std::string, std::string, std::less<>> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"}};
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    auto it = types.find(name.substr(dot));
    if (it != types.end()) return it->second;
  }
  return "application/octet-stream";
}

bool ConstantTimeEquals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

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
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return "";
}

void SendError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(WriteJsonCompact(Json{{"error", message}}), "application/json");
}

}  // namespace

struct UiServer::Impl {
  App& app;
  EventBus& bus;
  const MethodRegistry& methods;
  const MethodRegistry& shellCalls;
  UiServerOptions options;
  httplib::Server server;
  std::thread thread;
  int boundPort = 0;
  std::map<std::string, EmbeddedFile, std::less<>> files;

  Impl(App& a, EventBus& b, const MethodRegistry& m, const MethodRegistry& s, UiServerOptions o)
      : app(a), bus(b), methods(m), shellCalls(s), options(std::move(o)) {
    for (const EmbeddedFile& file : EmbeddedUiFiles()) files.emplace(std::string(file.name), file);
  }

  bool HostAllowed(const httplib::Request& req) const {
    std::string host = req.get_header_value("Host");
    return host == fmt::format("127.0.0.1:{}", boundPort) ||
           host == fmt::format("localhost:{}", boundPort);
  }

  bool Authorized(const httplib::Request& req) const {
    std::string auth = req.get_header_value("Authorization");
    if (auth.starts_with("Bearer ") && ConstantTimeEquals(auth.substr(7), options.token))
      return true;
    return ConstantTimeEquals(CookieValue(req, kCookieName), options.token);
  }

  // A state-changing request must come from our own page (or a client that sends no Origin,
  // which then needs the token anyway).
  bool SameOrigin(const httplib::Request& req) const {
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
  void ServeStatic(const httplib::Request& req, httplib::Response& res);
};

void UiServer::Impl::ServeCall(const MethodRegistry& registry, const httplib::Request& req,
                               httplib::Response& res) {
  std::string name = req.matches[1];
  const MethodHandler* handler = registry.Find(name);
  if (!handler) return SendError(res, 404, fmt::format("unknown method \"{}\"", name));
  Json args = Json::array();
  if (!req.body.empty()) {
    Result<Json> parsed = ParseJson(req.body);
    if (!parsed)
      return SendError(res, 400, "request body is not valid JSON: " + parsed.error().message());
    args = std::move(*parsed);
  }
  if (!args.is_array())
    return SendError(res, 400, "request body must be a JSON array of arguments");
  CallResult result;
  try {
    result = (*handler)(app, args);
  } catch (const std::exception& e) {
    result = std::unexpected(
        CallError{CallFailure::kServiceError, fmt::format("{} failed: {}", name, e.what())});
  }
  if (!result) {
    return SendError(res, result.error().kind == CallFailure::kBadRequest ? 400 : 200,
                     result.error().message);
  }
  res.set_content(WriteJsonCompact(Json{{"result", std::move(*result)}}), "application/json");
}

void UiServer::Impl::ServeEvents(httplib::Response& res) {
  auto subscription = bus.Subscribe();
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Accel-Buffering", "no");
  res.set_chunked_content_provider(
      "text/event-stream",
      [subscription, first = true](size_t, httplib::DataSink& sink) mutable {
        if (first) {
          first = false;
          std::string hello = EventBus::Encode("hello", Json::object());
          return sink.write(hello.data(), hello.size());
        }
        if (subscription->closed() || !sink.is_writable()) return false;
        std::optional<std::string> event = subscription->Next(std::chrono::seconds(15));
        if (subscription->closed()) return false;
        std::string text = event ? std::move(*event) : std::string(": keep-alive\n\n");
        return sink.write(text.data(), text.size());
      },
      [this, subscription](bool) { bus.Unsubscribe(subscription); });
}

void UiServer::Impl::ServeStatic(const httplib::Request& req, httplib::Response& res) {
  std::string path = req.path == "/" ? "index.html" : req.path.substr(1);
  auto it = files.find(path);
  bool isAsset = it != files.end();
  if (!isAsset) it = files.find("index.html");  // client-side routes
  if (it == files.end()) return SendError(res, 404, "not found");
  const EmbeddedFile& file = it->second;
  res.set_header("Cache-Control", isAsset && path.starts_with("assets/")
                                      ? "public, max-age=31536000, immutable"
                                      : "no-cache");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(reinterpret_cast<const char*>(file.data.data()), file.data.size(),
                  ContentType(file.name).c_str());
}

void UiServer::Impl::Install() {
  server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  // Small JSON answers must not wait for delayed ACKs; accepted sockets inherit the option.
  server.set_socket_options([](socket_t sock) {
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  });
  server.set_keep_alive_max_count(100000);
  server.set_keep_alive_timeout(30);
  server.set_payload_max_length(kMaxRequestBody);
  server.set_read_timeout(30);
  server.set_write_timeout(30);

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
  server.Get("/api/events",
             [this](const httplib::Request&, httplib::Response& res) { ServeEvents(res); });
  server.Get(R"(/api/.*)", [](const httplib::Request&, httplib::Response& res) {
    SendError(res, 404, "not found");
  });
  server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/" && req.has_param("token")) {
      if (!ConstantTimeEquals(req.get_param_value("token"), options.token)) {
        return SendError(res, 401, "request refused: wrong token");
      }
      res.set_header("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict",
                                               kCookieName, options.token));
      res.set_redirect("/", 303);
      return;
    }
    ServeStatic(req, res);
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) {
      res.set_content(
          WriteJsonCompact(Json{{"error", fmt::format("request failed with HTTP {}", res.status)}}),
          "application/json");
    }
  });
}

UiServer::UiServer(App& app, EventBus& bus, const MethodRegistry& methods,
                   const MethodRegistry& shellCalls, UiServerOptions options)
    : impl_(std::make_unique<Impl>(app, bus, methods, shellCalls, std::move(options))) {
  impl_->Install();
}

UiServer::~UiServer() { Stop(); }

Status UiServer::Start() {
  int port = impl_->options.port == 0
                 ? impl_->server.bind_to_any_port(impl_->options.host)
                 : (impl_->server.bind_to_port(impl_->options.host, impl_->options.port)
                        ? impl_->options.port
                        : -1);
  if (port <= 0) {
    return Fail(fmt::format("failed to listen on {}:{}", impl_->options.host, impl_->options.port));
  }
  impl_->boundPort = port;
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  return Ok();
}

void UiServer::Stop() {
  if (!impl_ || !impl_->thread.joinable()) return;
  impl_->bus.CloseAll();
  impl_->server.stop();
  impl_->thread.join();
}

int UiServer::port() const { return impl_->boundPort; }

std::string UiServer::FirstUrl() const {
  return fmt::format("http://127.0.0.1:{}/?token={}", impl_->boundPort, impl_->options.token);
}

}  // namespace brevault

/*
 * Runs a loopback HTTP server for the worker. Requests under /llm are passed to the configured
 * language-model upstream, and three /tools/scripts endpoints list, fetch and save scripts.
 * `startAgentBridgeWithSettings` validates the upstream URL and builds `Bridge`. `Start` registers
 * routes, applies the limits, binds to a free port and runs the listen loop on its own thread.
 * Every route except the 404 catch-all checks the token first. `Stop` ends upstream streams, waits
 * for the loop to begin, stops the server and joins; the destructor calls it.
 */
#include "agent/agent_bridge.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "agent/agent_bridge_settings.h"
#include "agent/bridge_auth.h"
#include "agent/bridge_llm_proxy.h"
#include "agent/bridge_scripts.h"
#include "http_server/local_http_server.h"
#include "proxy/agent_proxy.h"

namespace brevault {

namespace {

// The only address bound, and the one `BaseUrl` reports.
constexpr const char* kLoopback = "127.0.0.1";
// The worker keeps a few connections busy at most; the rest of the bound is for stray local
// clients, which must not crowd it out.
constexpr size_t kBridgeThreads = 64;
// Idle connections are closed quickly, so that stopping does not wait on them. A write may wait
// long: the worker reads a model answer as fast as it comes.
constexpr std::chrono::seconds kBridgeKeepAlive{1};
// Ample time for writes, so a slow model answer passed through is not cut off.
constexpr std::chrono::hours kBridgeWriteTimeout{1};

// Every bridge answer is sent as JSON with the status the answer carries.
void Answer(httplib::Response& response, const BridgeAnswer& answer) {
  response.status = answer.status;
  response.set_content(answer.body, "application/json");
}

Result<Url> ParseUpstream(const AgentBridgeSettings& settings) {
  Result<Url> base = ParseUrl(settings.upstreamBaseUrl);
  if (!base) return Fail("invalid OpenRouter base URL", base.error());
  bool plainAllowed = settings.allowPlainHttpOnLoopback && base->scheme == "http" &&
                      IsLoopbackHost(base->Hostname());
  if (base->scheme != "https" && !plainAllowed) {
    return Fail("invalid OpenRouter base URL",
                Error(fmt::format("scheme {} is not https", Quote(base->scheme))));
  }
  if (base->host.empty()) return Fail("invalid OpenRouter base URL", Error("missing host"));
  return base;
}

class Bridge final : public AgentBridgeServer {
 public:
  // Does no network work; `Start` must be called before the bridge serves anything.
  Bridge(App& app, std::string token, std::filesystem::path workspaceDir, LlmUpstream upstream,
         std::chrono::milliseconds requestReadTimeout)
      : app_(app),
        token_(std::move(token)),
        workspaceDir_(std::move(workspaceDir)),
        upstream_(std::move(upstream)),
        requestReadTimeout_(requestReadTimeout) {}
  // Stopping here joins the listener thread before the members it uses are destroyed, and a
  // still-joinable `std::thread` would terminate the process on destruction.
  ~Bridge() override { Stop(); }

  Status Start() {
    // Routes are registered before binding, so no request can arrive before its handler exists.
    Route();
    ApplyLocalHttpServerLimits(server_, {.maxThreads = kBridgeThreads,
                                         .keepAliveTimeout = kBridgeKeepAlive,
                                         .requestReadTimeout = requestReadTimeout_,
                                         .writeTimeout = kBridgeWriteTimeout});
    // Port 0 binds any free port; it is kept for `BaseUrl`.
    Result<int> port = BindLocalHttpServer(server_, kLoopback, 0);
    if (!port) return Fail("failed to start local Olvi Agent bridge", port.error());
    port_ = *port;
    // `listenerDone_` is set once the loop returns for any reason, so `Stop`'s wait cannot spin
    // forever on a loop that never ran.
    listener_ = std::thread([this] {
      server_.listen_after_bind();
      listenerDone_ = true;
    });
    return Ok();
  }

  std::string BaseUrl() const override { return fmt::format("http://{}:{}/llm", kLoopback, port_); }

  void Stop() override {
    // Serialises concurrent `Stop` calls, such as an explicit one and the destructor's. Upstream
    // streams are ended first, so handlers waiting on them return.
    std::lock_guard lock(stopMu_);
    streams_.StopAll();
    // The server ignores a stop that comes before its loop has begun.
    while (listener_.joinable() && !server_.is_running() && !listenerDone_) {
      std::this_thread::yield();
    }
    server_.stop();
    if (listener_.joinable()) listener_.join();
  }

 private:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Every endpoint checks the token first.
  Handler Authorized(Handler handler) {
    // Copies the handler into the wrapper, so the wrapper owns it.
    return [this, handler](const httplib::Request& request, httplib::Response& response) {
      if (!authorizeAgentBridgeRequest(request.get_header_value("Authorization"), token_)) {
        return Answer(response,
                      writeProxyJSONError(401, "Unauthorized local Olvi Agent bridge request."));
      }
      handler(request, response);
    };
  }

  // Registers `handler` for `pattern` under every method the server dispatches.
  void AnyMethod(const std::string& pattern, const Handler& handler) {
    server_.Get(pattern, handler);
    server_.Post(pattern, handler);
    server_.Put(pattern, handler);
    server_.Patch(pattern, handler);
    server_.Delete(pattern, handler);
    server_.Options(pattern, handler);
  }

  // A script endpoint answers only `method`; any other gets 405.
  Handler OnlyMethod(const std::string& method, Handler handler) {
    // Wrapped inside `Authorized`, so a request without the token gets 401 before any 405.
    return [method, handler](const httplib::Request& request, httplib::Response& response) {
      if (request.method != method) {
        return Answer(response, writeProxyJSONError(405, "Method not allowed."));
      }
      handler(request, response);
    };
  }

  // The catch-all is registered last, so the specific patterns are tried before it.
  void Route() {
    AnyMethod("/llm/.*", Authorized([this](const auto& request, auto& response) {
                // Every method under /llm goes to the proxy, which shares `streams_` with `Stop`.
                serveLanguageModelRequest(request, response, upstream_, streams_);
              }));
    AnyMethod("/tools/scripts", Authorized(OnlyMethod("GET", [this](const auto&, auto& response) {
                Answer(response, listBridgeScripts(app_));
              })));
    AnyMethod("/tools/scripts/get",
              Authorized(OnlyMethod("GET", [this](const auto& request, auto& response) {
                // A missing "name" parameter arrives as an empty string.
                Answer(response, getBridgeScript(app_, request.get_param_value("name")));
              })));
    AnyMethod("/tools/scripts/save",
              Authorized(OnlyMethod("POST", [this](const auto& request, auto& response) {
                // The raw request body is passed on, together with the workspace directory.
                Answer(response, saveBridgeScript(app_, workspaceDir_, request.body));
              })));
    // The catch-all needs no token and answers every unmatched path with a plain-text 404.
    AnyMethod(".*", [](const auto&, auto& response) {
      response.status = 404;
      response.set_content("404 page not found\n", "text/plain; charset=utf-8");
    });
  }

  App& app_;
  const std::string token_;
  const std::filesystem::path workspaceDir_;
  const LlmUpstream upstream_;
  const std::chrono::milliseconds requestReadTimeout_;
  // Shared by the /llm handlers and `Stop`, which ends every stream they hold.
  UpstreamStreams streams_;
  httplib::Server server_;
  int port_ = 0;
  std::thread listener_;
  // Atomic because it is written on the listener thread and read by `Stop`.
  std::atomic<bool> listenerDone_{false};
  std::mutex stopMu_;
};

}  // namespace

Result<std::unique_ptr<AgentBridgeServer>> startAgentBridgeWithSettings(
    App& app, const std::string& token, const std::filesystem::path& workspaceDir,
    const AgentBridgeSettings& settings) {
  // A bad upstream URL fails here, before any server is bound.
  Result<Url> base = ParseUpstream(settings);
  if (!base) return Fail(base.error());
  LlmUpstream upstream{*base, settings.siteUrl, settings.headerTimeout,
                       settings.allowPlainHttpOnLoopback};
  auto bridge = std::make_unique<Bridge>(app, token, workspaceDir, std::move(upstream),
                                         settings.requestReadTimeout);
  if (Status started = bridge->Start(); !started) return Fail(started.error());
  // Returned as the interface only; the concrete `Bridge` stays private to this file.
  return std::unique_ptr<AgentBridgeServer>(std::move(bridge));
}

Result<std::unique_ptr<AgentBridgeServer>> startAgentBridge(
    App& app, const std::string& token, const std::filesystem::path& workspaceDir) {
  // The same as the settings variant, with the built-in settings.
  return startAgentBridgeWithSettings(app, token, workspaceDir, BuiltInAgentBridgeSettings());
}

}  // namespace brevault

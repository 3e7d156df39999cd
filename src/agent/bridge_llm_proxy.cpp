/*
 * Forwards a worker's language-model request upstream and streams the reply back.
 * serveLanguageModelRequest checks the API key and rewrites the body, URL and headers. It
 * registers an UpstreamStream in UpstreamStreams, starts RunExchange on a detached thread and
 * waits up to headerTimeout for the upstream head. Body pieces pass through the stream's queue:
 * RunExchange pushes them and ProvidePiece pops them for the server's chunked provider, with both
 * sides waiting on the one condition variable. Abandon, called when the connection ends, when the
 * header wait fails or from StopAll, wakes both sides so each stops.
 */
#include "agent/bridge_llm_proxy.h"

#include <condition_variable>
#include <deque>
#include <optional>
#include <thread>

#include "agent/agent_api_key.h"
#include "agent/bridge_answer.h"
#include "agent/bridge_upstream.h"
#include "agent/privacy_routing.h"
#include "common/text.h"
#include "platform/http_exchange.h"
#include "proxy/agent_proxy.h"

namespace brevault {

// One exchange with the upstream, run on its own thread and read by the worker's connection.
struct UpstreamStream {
  // Once the queue holds this many bytes, onBody blocks, so a slow worker slows the upstream read
  // instead of growing memory; a single piece may still push the total past it.
  static constexpr size_t kMaxBuffered = 1 << 20;  // the upstream waits while the worker lags

  // Every field below is guarded by mu, and changed is notified on each change that either thread
  // waits for.
  std::mutex mu;
  std::condition_variable changed;
  bool headReady = false;
  int status = 0;
  platform::HttpHeaders headers;
  std::deque<std::string> pieces;
  size_t buffered = 0;
  bool finished = false;
  std::optional<Error> failure;
  // Set by the connection ending, the header wait failing or StopAll; both threads check it to
  // stop.
  bool abandoned = false;

  void Abandon() {
    {
      std::lock_guard lock(mu);
      abandoned = true;
    }
    changed.notify_all();
  }
};

// Expired entries are dropped first, so the list holds only streams still owned by an exchange
// thread or a connection.
bool UpstreamStreams::Add(const std::shared_ptr<UpstreamStream>& stream) {
  std::lock_guard lock(mu_);
  if (stopped_) return false;
  std::erase_if(streams_, [](const auto& weak) { return weak.expired(); });
  streams_.push_back(stream);
  return true;
}

// Swaps the list out under the lock and abandons outside it, since Abandon takes each stream's own
// mutex.
void UpstreamStreams::StopAll() {
  std::vector<std::weak_ptr<UpstreamStream>> streams;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    streams.swap(streams_);
  }
  for (const auto& weak : streams) {
    if (auto stream = weak.lock()) stream->Abandon();
  }
}

namespace {

void Answer(httplib::Response& response, const BridgeAnswer& answer) {
  response.status = answer.status;
  response.set_content(answer.body, "application/json");
}

platform::HttpHeaders IncomingHeaders(const httplib::Request& request) {
  return platform::HttpHeaders(request.headers.begin(), request.headers.end());
}

// The text after the first '?' of the raw target, passed on without decoding.
std::string RawQuery(const httplib::Request& request) {
  size_t question = request.target.find('?');
  return question == std::string::npos ? "" : request.target.substr(question + 1);
}

// Runs the exchange on this thread, feeding `stream`.
void RunExchange(platform::HttpExchangeRequest exchange, std::shared_ptr<UpstreamStream> stream) {
  // The request is taken by value and the stream by shared pointer, so the detached thread keeps
  // both alive after the caller returns.
  platform::HttpExchangeHandlers handlers;
  handlers.onHead = [&](int status, const platform::HttpHeaders& headers) {
    std::lock_guard lock(stream->mu);
    stream->headReady = true;
    stream->status = status;
    stream->headers = headers;
    stream->changed.notify_all();
    return !stream->abandoned;
  };
  handlers.onBody = [&](std::string_view data) {
    std::unique_lock lock(stream->mu);
    // Waits while the queue is full, until ProvidePiece drains it or the stream is abandoned.
    stream->changed.wait(
        lock, [&] { return stream->abandoned || stream->buffered < UpstreamStream::kMaxBuffered; });
    if (stream->abandoned) return false;
    stream->pieces.emplace_back(data);
    stream->buffered += data.size();
    stream->changed.notify_all();
    return true;
  };
  handlers.abandoned = [&] {
    std::lock_guard lock(stream->mu);
    return stream->abandoned;
  };
  Status done = platform::HttpExchange(exchange, handlers);
  // finished is set under the lock whether the exchange succeeded or not, so waiters see failure
  // and finished together.
  std::lock_guard lock(stream->mu);
  stream->finished = true;
  if (!done) stream->failure = done.error();
  stream->changed.notify_all();
}

// Hands the upstream's pieces to the worker's connection as they arrive; a failed upstream or a
// stopped bridge cuts the answer off.
bool ProvidePiece(UpstreamStream& stream, httplib::DataSink& sink) {
  // Wakes for a queued piece, the end of the exchange or abandonment.
  std::unique_lock lock(stream.mu);
  stream.changed.wait(
      lock, [&] { return stream.abandoned || stream.finished || !stream.pieces.empty(); });
  if (stream.abandoned) return false;
  if (!stream.pieces.empty()) {
    std::string piece = std::move(stream.pieces.front());
    stream.pieces.pop_front();
    stream.buffered -= piece.size();
    // The lock is released before notifying and writing, so RunExchange can queue more while the
    // sink writes.
    lock.unlock();
    stream.changed.notify_all();
    return sink.write(piece.data(), piece.size());
  }
  // Queue empty and exchange finished: a failure cuts the reply off, a success closes it with
  // done.
  if (stream.failure) return false;
  sink.done();
  return true;
}

// nullopt both when no proxy applies and when resolving fails; `failure` tells the two apart.
std::optional<std::string> ProxyFor(const std::string& url, std::optional<Error>& failure) {
  Result<std::optional<Url>> proxy = resolveAgentProxyURL(url);
  if (!proxy) {
    failure = proxy.error();
    return std::nullopt;
  }
  if (!*proxy) return std::nullopt;
  return (*proxy)->String();
}

}  // namespace

void serveLanguageModelRequest(const httplib::Request& request, httplib::Response& response,
                               const LlmUpstream& upstream, UpstreamStreams& streams) {
  Result<std::string> apiKey = readAgentApiKey();
  // A key that is only whitespace counts as missing.
  if (!apiKey || TrimSpace(*apiKey).empty()) {
    return Answer(response, writeProxyJSONError(401,
                                                "Olvi Agent API key is not configured. Add your "
                                                "OpenRouter API key in Settings."));
  }
  Result<std::string> body = applyOpenRouterPrivacyRouting(request.method, request.body);
  if (!body) return Answer(response, writeProxyJSONError(400, body.error().message()));

  platform::HttpExchangeRequest exchange;
  exchange.method = request.method;
  exchange.url = upstreamRequestUrl(upstream.base, request.path, RawQuery(request));
  exchange.headers = upstreamRequestHeaders(IncomingHeaders(request), *apiKey, upstream.siteUrl);
  exchange.body = std::move(*body);
  exchange.allowPlainHttp = upstream.allowPlainHttp;
  std::optional<Error> proxyFailure;
  exchange.proxyUrl = ProxyFor(exchange.url, proxyFailure);
  auto unreachable = [&](const Error& cause) {
    Answer(response, writeProxyJSONError(502, "Unable to reach OpenRouter: " + cause.message()));
  };
  // A proxy lookup error is answered with 502, like any upstream failure.
  if (proxyFailure) return unreachable(*proxyFailure);

  auto stream = std::make_shared<UpstreamStream>();
  // Refused once StopAll has run, so no exchange thread starts while the bridge is stopping.
  if (!streams.Add(stream)) return unreachable(Error("bridge is stopping"));
  std::thread(RunExchange, std::move(exchange), stream).detach();

  std::unique_lock lock(stream->mu);
  // answered is false only on timeout; the predicate also ends the wait when the exchange finishes
  // without a head or is abandoned.
  bool answered = stream->changed.wait_for(lock, upstream.headerTimeout, [&] {
    return stream->headReady || stream->finished || stream->abandoned;
  });
  // No head means a timeout, an upstream failure, or abandonment (reported as stopping);
  // abandoning the stream makes the exchange thread quit.
  if (!stream->headReady) {
    std::optional<Error> failure = stream->failure;
    lock.unlock();
    stream->Abandon();
    if (!answered) return unreachable(Error("timeout awaiting response headers"));
    return unreachable(failure.value_or(Error("bridge is stopping")));
  }
  response.status = stream->status;
  std::string contentType;
  // Content-Type is held back for the chunked provider; every other forwarded header is copied.
  for (const auto& [name, value] : downstreamResponseHeaders(stream->headers)) {
    if (EqualsIgnoreCase(name, "content-type")) {
      contentType = value;
    } else {
      response.headers.emplace(name, value);
    }
  }
  lock.unlock();
  // Each chunk request pops one piece. The release callback abandons the stream, so the exchange
  // thread stops whether the reply completed or the worker went away.
  response.set_chunked_content_provider(
      contentType,
      [stream](size_t, httplib::DataSink& sink) { return ProvidePiece(*stream, sink); },
      [stream](bool) { stream->Abandon(); });
}

}  // namespace brevault

/*
 * BridgeGet and BridgePost build a request and hand it to Exchange, which prefixes the bridge
 * root, adds the bearer token, collects status and body, and turns the answer into JSON or an
 * error. A non-200 answer reports the bridge's error.message when the body carries one, else the
 * HTTP status.
 */
#include "bridge_client.h"

#include "platform/http_exchange.h"

namespace brevault::worker {

namespace {

Result<Json> Exchange(const WorkerSettings& settings, platform::HttpExchangeRequest request) {
  // Until here url holds only the path and query: "/tools/scripts" becomes the bridge root
  // followed by that path.
  request.url = settings.BridgeRoot() + request.url;
  request.headers.emplace_back("Authorization", "Bearer " + settings.token);
  request.allowPlainHttp = true;  // the bridge listens on the loopback interface only
  int status = 0;
  std::string body;
  platform::HttpExchangeHandlers handlers;
  handlers.onHead = [&](int answered, const platform::HttpHeaders&) {
    status = answered;
    return true;
  };
  handlers.onBody = [&](std::string_view data) {
    body.append(data);
    return true;
  };
  if (Status sent = platform::HttpExchange(request, handlers); !sent) {
    return Fail("failed to reach the Brevault bridge", sent.error());
  }
  // Parsed before the status check so an error answer's JSON message can be reported; a body that
  // fails to parse is an error of its own only when the status is 200.
  Result<Json> answer = ParseJson(body);
  if (status != 200) {
    const Json* error = answer ? FindKey(*answer, "error") : nullptr;
    std::optional<std::string> message = error ? ReadString(*error, "message") : std::nullopt;
    return Fail(message ? *message : "the Brevault bridge answered HTTP " + std::to_string(status));
  }
  if (!answer) return Fail("failed to read the Brevault bridge's answer", answer.error());
  return answer;
}

}  // namespace

Result<Json> BridgeGet(const WorkerSettings& settings, const std::string& pathAndQuery) {
  platform::HttpExchangeRequest request;
  request.method = "GET";
  request.url = pathAndQuery;
  return Exchange(settings, std::move(request));
}

Result<Json> BridgePost(const WorkerSettings& settings, const std::string& path, const Json& body) {
  platform::HttpExchangeRequest request;
  request.method = "POST";
  request.url = path;
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = WriteJsonCompact(body);
  return Exchange(settings, std::move(request));
}

}  // namespace brevault::worker

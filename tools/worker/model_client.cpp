/*
 * Sends a streaming chat-completion POST to the bridge and feeds a 200 body through an SseReader
 * into ApplyStreamEvent as it arrives. Any other status only collects its body as error text.
 * After the exchange, the transport result, HTTP status and stream state become at most one error
 * on the reply, unless the caller aborted.
 */
#include "model_client.h"

#include <algorithm>

#include "platform/http_exchange.h"
#include "sse_reader.h"

namespace brevault::worker {

namespace {

// Error answers are short; more is not kept.
constexpr size_t kMaxErrorBody = 64 * 1024;

// include_usage asks for a chunk with token counts, which ApplyStreamEvent stores as totalTokens;
// an empty tools value leaves the key out.
std::string RequestBody(const WorkerSettings& settings, const Json& messages, const Json& tools) {
  Json body = {{"model", settings.modelId},
               {"messages", messages},
               {"stream", true},
               {"stream_options", {{"include_usage", true}}}};
  if (!tools.empty()) body["tools"] = tools;
  return WriteJsonCompact(body);
}

}  // namespace

ModelReply StreamCompletion(const WorkerSettings& settings, const Json& messages, const Json& tools,
                            const ReplyListener& listener, const std::atomic<bool>& aborted) {
  platform::HttpExchangeRequest request;
  request.method = "POST";
  request.url = settings.llmBaseUrl + "/chat/completions";
  request.headers = {{"Authorization", "Bearer " + settings.token},
                     {"Content-Type", "application/json"},
                     {"Accept", "text/event-stream"}};
  request.body = RequestBody(settings, messages, tools);
  request.allowPlainHttp = true;  // the bridge listens on the loopback interface only

  ModelReply reply;
  int status = 0;
  std::string errorBody;
  SseReader events;
  platform::HttpExchangeHandlers handlers;
  // The status is recorded before any body arrives, so onBody can tell an error answer from a
  // stream.
  handlers.onHead = [&](int answered, const platform::HttpHeaders&) {
    status = answered;
    return true;
  };
  handlers.onBody = [&](std::string_view data) {
    if (status != 200) {
      // Appends only what still fits under kMaxErrorBody: with 60 KiB kept and a 10 KiB piece, 4
      // KiB are added; once full, nothing more is.
      errorBody.append(data.substr(0, kMaxErrorBody - std::min(kMaxErrorBody, errorBody.size())));
      return true;
    }
    events.Feed(data, [&](std::string_view event) { ApplyStreamEvent(event, reply, listener); });
    // Returning false ends the exchange between chunks once aborted is set.
    return !aborted.load();
  };
  handlers.abandoned = [&] { return aborted.load(); };

  Status sent = platform::HttpExchange(request, handlers);
  // An aborted reply keeps whatever text and tool calls had arrived, with no error added.
  if (aborted.load()) return reply;
  if (!sent) {
    reply.error = "failed to reach the model service: " + sent.error().message();
  } else if (status != 200) {
    reply.error = ErrorAnswerText(status, errorBody);
  } else if (reply.error.empty() && !reply.done && reply.finishReason.empty()) {
    reply.error = "the model's answer was cut off";
  }
  return reply;
}

}  // namespace brevault::worker

/*
 * Folds the parsed data of each server-sent event into a ModelReply. "[DONE]" and error chunks end
 * it, a usage member sets the token total, and only the first choice's delta is applied. Text and
 * reasoning go to the listener as they arrive, while tool calls grow in place by index because
 * their names and arguments come split over many chunks. ErrorAnswerText reuses ErrorMessage for
 * non-200 bodies.
 */
#include "model_reply.h"

#include <fmt/format.h>

#include "common/text.h"

namespace brevault::worker {

namespace {

// An error may be a bare string or an object; without a non-empty message the whole value is
// written back as compact JSON.
std::string ErrorMessage(const Json& error) {
  if (error.is_string()) return error.get<std::string>();
  std::optional<std::string> message = ReadString(error, "message");
  return message && !message->empty() ? *message : WriteJsonCompact(error);
}

void ApplyToolCallPiece(const Json& piece, ModelReply& reply) {
  // A piece without a usable index starts a new call at the end of the list.
  size_t index = reply.toolCalls.size();
  if (std::optional<long long> given = ReadInt(piece, "index"); given && *given >= 0) {
    index = static_cast<size_t>(*given);
  }
  // Pieces with such an index are dropped, so a wild index cannot grow the vector without bound.
  if (index >= 64) return;  // no answer asks for that many calls at once
  // Gaps are filled with empty calls: index 2 on an empty list makes three entries.
  if (reply.toolCalls.size() <= index) reply.toolCalls.resize(index + 1);
  ToolCall& call = reply.toolCalls[index];
  // The id is replaced only when non-empty, while name and argument fragments below are appended
  // in arrival order.
  if (std::optional<std::string> id = ReadString(piece, "id"); id && !id->empty()) call.id = *id;
  const Json* function = FindKey(piece, "function");
  if (!function) return;
  if (std::optional<std::string> name = ReadString(*function, "name")) call.name += *name;
  if (std::optional<std::string> args = ReadString(*function, "arguments")) call.arguments += *args;
}

void ApplyDelta(const Json& delta, ModelReply& reply, const ReplyListener& listener) {
  // The first non-empty of the two reasoning keys wins; reasoning is only passed on, never kept in
  // the reply.
  for (const char* key : {"reasoning", "reasoning_content"}) {
    std::optional<std::string> reasoning = ReadString(delta, key);
    if (reasoning && !reasoning->empty()) {
      listener.onReasoning(*reasoning);
      break;
    }
  }
  if (std::optional<std::string> content = ReadString(delta, "content");
      content && !content->empty()) {
    reply.text += *content;
    listener.onText(*content);
  }
  if (const Json* calls = FindKey(delta, "tool_calls"); calls && calls->is_array()) {
    for (const Json& piece : *calls) ApplyToolCallPiece(piece, reply);
  }
}

}  // namespace

void ApplyStreamEvent(std::string_view data, ModelReply& reply, const ReplyListener& listener) {
  if (TrimSpace(data) == "[DONE]") {
    reply.done = true;
    return;
  }
  Result<Json> chunk = ParseJson(data);
  // Data that does not parse, or is not an object, is skipped silently.
  if (!chunk || !chunk->is_object()) return;
  // An "error" member that is null does not count as an error.
  if (const Json* error = FindKey(*chunk, "error"); error && !error->is_null()) {
    reply.error = ErrorMessage(*error);
    reply.done = true;
    return;
  }
  if (const Json* usage = FindKey(*chunk, "usage"); usage && usage->is_object()) {
    if (std::optional<long long> total = ReadInt(*usage, "total_tokens"))
      reply.totalTokens = *total;
  }
  const Json* choices = FindKey(*chunk, "choices");
  // Chunks with no choices, such as a usage-only chunk, stop here after the usage is read.
  if (!choices || !choices->is_array() || choices->empty()) return;
  const Json& choice = choices->front();
  if (const Json* delta = FindKey(choice, "delta"); delta && delta->is_object()) {
    ApplyDelta(*delta, reply, listener);
  }
  if (std::optional<std::string> finish = ReadString(choice, "finish_reason")) {
    reply.finishReason = *finish;
    // The generic message is set only when no more specific error came earlier.
    if (*finish == "error" && reply.error.empty()) reply.error = "the model stopped with an error";
  }
}

std::string ErrorAnswerText(int status, std::string_view body) {
  // Starts from the trimmed raw body; an object body with a non-null error replaces it, e.g. 401
  // with {"error":{"message":"bad token"}} gives "the model service answered HTTP 401: bad token".
  std::string detail(TrimSpace(body));
  if (Result<Json> parsed = ParseJson(body); parsed && parsed->is_object()) {
    if (const Json* error = FindKey(*parsed, "error"); error && !error->is_null()) {
      detail = ErrorMessage(*error);
    }
  }
  if (detail.empty()) return fmt::format("the model service answered HTTP {}", status);
  return fmt::format("the model service answered HTTP {}: {}", status, detail);
}

}  // namespace brevault::worker

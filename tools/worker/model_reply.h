// One streamed chat-completion answer put together from its chunks: text, reasoning, tool calls
// (whose names and arguments arrive in pieces), the usage and any error the service reports.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace brevault::worker {

struct ToolCall {
  std::string id;
  std::string name;
  std::string arguments;  // JSON text, as the model wrote it
};

struct ModelReply {
  std::string text;
  std::vector<ToolCall> toolCalls;
  std::string finishReason;
  std::optional<int64_t> totalTokens;
  std::string error;  // set when the service reported a failure
  bool done = false;  // "[DONE]" or a finish reason arrived
};

struct ReplyListener {
  std::function<void(std::string_view delta)> onText;
  std::function<void(std::string_view delta)> onReasoning;
};

// Applies the data of one server-sent event to `reply`, telling `listener` about new text and
// reasoning.
void ApplyStreamEvent(std::string_view data, ModelReply& reply, const ReplyListener& listener);

// The text of an error answer's body ({"error": {"message"}}), or the body itself.
std::string ErrorAnswerText(int status, std::string_view body);

}  // namespace brevault::worker

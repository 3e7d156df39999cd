#include "history_budget.h"

#include "model_client.h"

namespace brevault::worker {

namespace {

// Room kept for the model's answer (text, reasoning and tool calls).
constexpr int64_t kAnswerReserveTokens = 16384;
// Text, code and JSON take about four bytes a token; three errs on the side of fitting.
constexpr size_t kBytesPerToken = 3;

size_t CompactSize(const Json& value) { return WriteJsonCompact(value).size(); }

bool IsToolResult(const Json& message) {
  return ReadString(message, "role").value_or("") == "tool" &&
         ReadString(message, "content").has_value();
}

// Where the results the model has not seen yet begin: after the last assistant message.
size_t FirstUnseenResult(const Json& messages) {
  for (size_t i = messages.size(); i > 0; --i) {
    if (ReadString(messages[i - 1], "role").value_or("") == "assistant") return i;
  }
  return 0;
}

}  // namespace

size_t RequestByteBudget() {
  return static_cast<size_t>(kContextWindowTokens - kAnswerReserveTokens) * kBytesPerToken;
}

void TrimOldToolResults(Json& messages, const Json& tools, size_t budgetBytes) {
  if (!messages.is_array()) return;
  size_t total = CompactSize(messages) + CompactSize(tools);
  const Json marker = std::string(kTrimmedToolResultMarker);
  const size_t markerSize = CompactSize(marker);
  size_t unseen = FirstUnseenResult(messages);
  for (size_t i = 0; i < unseen && total > budgetBytes; ++i) {
    Json& message = messages[i];
    if (!IsToolResult(message)) continue;
    size_t contentSize = CompactSize(message["content"]);
    if (contentSize <= markerSize) continue;
    message["content"] = marker;
    total -= contentSize - markerSize;
  }
}

}  // namespace brevault::worker

// What is sent to the model must fit its context window. The conversation (and the chat) keep
// every message; only the request leaves out the oldest tool results, each replaced by a marker.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/json.h"

namespace brevault::worker {

inline constexpr std::string_view kTrimmedToolResultMarker =
    "[Older tool result removed to fit the model's context window. Run the tool again if you "
    "need it.]";

// The bytes of a request's messages and tools (as compact JSON) that leave the model room for
// its answer.
size_t RequestByteBudget();

// Replaces the content of the oldest "tool" messages with the marker until `messages` and
// `tools` together fit in `budgetBytes`. The results after the last assistant message, the ones
// the model is about to read, are kept whole. Whatever is no tool result is never changed.
void TrimOldToolResults(Json& messages, const Json& tools, size_t budgetBytes);

}  // namespace brevault::worker

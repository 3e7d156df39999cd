// Asks the language model, through the bridge, for the next answer of a conversation, streamed.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/json.h"
#include "model_reply.h"
#include "worker_settings.h"

namespace brevault::worker {

// The context window of the model the service starts workers with, as its provider states it.
inline constexpr int64_t kContextWindowTokens = 163840;

// Streams one answer to `messages` (chat-completion messages) with `tools` offered. A failure of
// any kind (unreachable, an error answer, an error in the stream, a stream cut off) comes back in
// the reply's `error`; an abort sets `aborted` and leaves the reply as far as it came.
ModelReply StreamCompletion(const WorkerSettings& settings, const Json& messages, const Json& tools,
                            const ReplyListener& listener, const std::atomic<bool>& aborted);

}  // namespace brevault::worker

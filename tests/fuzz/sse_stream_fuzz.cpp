// The worker's server-sent-events reader and the chat-completion chunks it carries: the events
// of a stream do not depend on how the stream is cut into chunks, and every event's data is
// applied to a reply.
#include <vector>

#include "fuzz_support.h"
#include "worker/model_reply.h"
#include "worker/sse_reader.h"

using namespace brevault;
using brevault::worker::SseReader;

namespace {

std::vector<std::string> Events(std::string_view stream, size_t chunkSize) {
  std::vector<std::string> events;
  SseReader reader;
  auto onData = [&](std::string_view data) { events.emplace_back(data); };
  for (size_t at = 0; at < stream.size(); at += chunkSize) {
    reader.Feed(stream.substr(at, chunkSize), onData);
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader input(fuzz::AsText(data, size));
  size_t chunkSize = input.Byte() % 16 + 1;
  std::string_view stream = input.Rest();
  std::vector<std::string> whole = Events(stream, stream.size() + 1);
  fuzz::Require(Events(stream, chunkSize) == whole, "chunking does not change the events");
  worker::ModelReply reply;
  worker::ReplyListener listener{[](std::string_view) {}, [](std::string_view) {}};
  for (const std::string& event : whole) worker::ApplyStreamEvent(event, reply, listener);
  (void)worker::ErrorAnswerText(500, stream);
  return 0;
}

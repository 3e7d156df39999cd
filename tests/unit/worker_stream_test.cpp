// A streamed chat-completion answer put together from server-sent events cut at any byte.
#include <gtest/gtest.h>

#include "worker/model_reply.h"
#include "worker/sse_reader.h"

namespace brevault::worker {
namespace {

struct Heard {
  std::string text, reasoning;
};

// Feeds `stream` to the reader `pieceSize` bytes at a time, the last piece possibly shorter. Each
// complete event's data is applied to one reply, while the listener collects text and reasoning as
// they arrive.
ModelReply Replay(const std::string& stream, size_t pieceSize, Heard& heard) {
  ModelReply reply;
  ReplyListener listener{[&](std::string_view d) { heard.text += d; },
                         [&](std::string_view d) { heard.reasoning += d; }};
  SseReader reader;
  for (size_t at = 0; at < stream.size(); at += pieceSize) {
    reader.Feed(std::string_view(stream).substr(at, pieceSize),
                [&](std::string_view data) { ApplyStreamEvent(data, reply, listener); });
  }
  return reply;
}

// One stream holds a comment with CRLF line ends, reasoning under two field names, and an escaped
// character. It also has ignored event and id fields, a tool call split over two events and
// interleaved with another, a line that is not JSON, usage in an event with no choices, and the
// end marker.
const std::string kToolStream =
    ": OPENROUTER PROCESSING\r\n\r\n"
    "data: {\"choices\":[{\"delta\":{\"reasoning\":\"Let me \"}}]}\n\n"
    "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"think.\"}}]}\n\n"
    "data: {\"choices\":[{\"delta\":{\"content\":\"Saving \\u00e9\"}}]}\n\n"
    "event: ignored\nid: 7\n\n"
    "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"c1\",\"function\":"
    "{\"name\":\"save_\",\"arguments\":\"{\\\"na\"}}]}}]}\n\n"
    "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":1,\"id\":\"c2\",\"function\":"
    "{\"name\":\"read\",\"arguments\":\"{}\"}},{\"index\":0,\"function\":{\"name\":\"script\","
    "\"arguments\":\"me\\\":\\\"A\\\"}\"}}]}}]}\n\n"
    "data: not json\n\n"
    "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"tool_calls\"}]}\n\n"
    "data: {\"choices\":[],\"usage\":{\"total_tokens\":1234}}\n\n"
    "data: [DONE]\n\n";

TEST(WorkerModelReply, PiecesOfEveryKindAddUpWhereverTheStreamIsCut) {
  // Pieces of 1, 7 and the whole stream cut it inside fields, escapes and line ends, and each size
  // must give the same reply.
  for (size_t pieceSize : {size_t{1}, size_t{7}, kToolStream.size()}) {
    Heard heard;
    ModelReply reply = Replay(kToolStream, pieceSize, heard);
    EXPECT_EQ(heard.reasoning, "Let me think.") << pieceSize;
    EXPECT_EQ(heard.text, "Saving \xc3\xa9");
    EXPECT_EQ(reply.text, heard.text);
    ASSERT_EQ(reply.toolCalls.size(), 2u);
    EXPECT_EQ(reply.toolCalls[0].id, "c1");
    // Fragments with the same index are joined, so "save_" + "script" and the two argument pieces
    // form call 0, while index 1 stays a separate call.
    EXPECT_EQ(reply.toolCalls[0].name, "save_script");
    EXPECT_EQ(reply.toolCalls[0].arguments, R"({"name":"A"})");
    EXPECT_EQ(reply.toolCalls[1].name, "read");
    EXPECT_EQ(reply.finishReason, "tool_calls");
    EXPECT_EQ(reply.totalTokens, 1234);
    EXPECT_TRUE(reply.done);
    EXPECT_TRUE(reply.error.empty());
  }
}

TEST(WorkerModelReply, ErrorsInTheStreamAndInAnswers) {
  Heard heard;
  ModelReply reply = Replay(
      "data: {\"choices\":[{\"delta\":{\"content\":\"Par\"}}]}\n\n"
      "data: {\"error\":{\"code\":502,\"message\":\"Provider returned error\"}}\n\n",
      5, heard);
  // An error event sets the reply's error, and the text heard before it stays.
  EXPECT_EQ(reply.error, "Provider returned error");
  EXPECT_EQ(heard.text, "Par");

  struct Case {
    int status;
    std::string body, expected;
  };
  for (const Case& c : {
           Case{401, R"({"error":{"message":"No auth credentials found","code":401}})",
                "the model service answered HTTP 401: No auth credentials found"},
           Case{502, "Bad gateway\n", "the model service answered HTTP 502: Bad gateway"},
           Case{500, "", "the model service answered HTTP 500"},
       }) {
    // The result holds the message from a JSON error body, a plain body without its trailing
    // newline, or the status alone when the body is empty.
    EXPECT_EQ(ErrorAnswerText(c.status, c.body), c.expected);
  }
}

}  // namespace
}  // namespace brevault::worker

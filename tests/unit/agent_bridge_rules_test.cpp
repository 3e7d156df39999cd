// The request rules of the bridge: the token check, the privacy routing of request bodies and the
// rewrite of a request for the upstream service.
#include <gtest/gtest.h>

#include "agent/bridge_auth.h"
#include "agent/bridge_upstream.h"
#include "agent/privacy_routing.h"
#include "common/json.h"

namespace brevault {
namespace {

// A 64-character token; each rejected case below differs from the accepted header in exactly one
// way.
const std::string kToken(64, 'a');

TEST(AgentBridgeRules, TokenMustBeTheExactBearerHeader) {
  struct Case {
    std::string header;
    bool accepted;
  };
  // Only "Bearer ", one space and the exact token pass. A lower-case scheme, a doubled space, a
  // trailing space, a changed or dropped last character, a bare token and an empty header are all
  // refused.
  const Case cases[] = {
      {"Bearer " + kToken, true},
      {kToken, false},
      {"bearer " + kToken, false},
      {"Bearer  " + kToken, false},
      {"Bearer " + kToken + " ", false},
      {"Bearer " + kToken.substr(1) + "b", false},
      {"Bearer " + kToken.substr(1), false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(authorizeAgentBridgeRequest(c.header, kToken), c.accepted);
  }
}

// Routed returns a null Json on failure, so the caller's comparison fails too, not only the EXPECT
// here.
Json Routed(const std::string& body) {
  auto routed = applyOpenRouterPrivacyRouting("POST", body);
  EXPECT_TRUE(routed) << routed.error().message();
  return routed ? Json::parse(*routed) : Json();
}

TEST(AgentBridgeRules, PrivacyRoutingForcesZeroRetentionAndKeepsTheRest) {
  // Other provider fields such as order are kept, zdr is forced to true whatever it was, and
  // data_collection "deny" is added.
  Json kept = Routed(R"({"model":"m","provider":{"order":["a","b"],"zdr":false},"stream":true})");
  EXPECT_EQ(kept["provider"],
            Json::parse(R"({"order":["a","b"],"zdr":true,"data_collection":"deny"})"));
  EXPECT_EQ(kept["model"], "m");
  EXPECT_EQ(kept["stream"], true);

  // A null or missing provider becomes an object holding only the two privacy fields.
  for (const std::string body : {R"({"model":"m","provider":null})", R"({"model":"m"})"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(Routed(body)["provider"], Json::parse(R"({"zdr":true,"data_collection":"deny"})"));
  }
}

TEST(AgentBridgeRules, PrivacyRoutingRefusesWhatIsNotAnObject) {
  struct Case {
    std::string body;
    std::string message;
  };
  // Top-level arrays, null and truncated JSON all get the same body message; a provider that is
  // present but not an object gets its own message.
  const Case cases[] = {
      {"[1,2]", "invalid JSON request body for OpenRouter"},
      {"null", "invalid JSON request body for OpenRouter"},
      {"{\"model\":", "invalid JSON request body for OpenRouter"},
      {R"({"provider":"openai"})", "invalid provider object in OpenRouter request body"},
      {R"({"provider":[]})", "invalid provider object in OpenRouter request body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto routed = applyOpenRouterPrivacyRouting("POST", c.body);
    ASSERT_FALSE(routed);
    EXPECT_EQ(routed.error().message(), c.message);
  }
}

TEST(AgentBridgeRules, PrivacyRoutingLeavesOtherRequestsAlone) {
  // Only a POST with a non-blank body is parsed. Other methods pass through unchanged even with
  // invalid JSON, and so does a POST whose body is empty or only white space.
  EXPECT_EQ(applyOpenRouterPrivacyRouting("GET", "[not json").value_or(""), "[not json");
  EXPECT_EQ(applyOpenRouterPrivacyRouting("PUT", "null").value_or(""), "null");
  EXPECT_EQ(applyOpenRouterPrivacyRouting("POST", " \r\n").value_or(""), " \r\n");
  EXPECT_EQ(applyOpenRouterPrivacyRouting("POST", "").value_or("x"), "");
}

TEST(AgentBridgeRules, UpstreamAddressReplacesTheLlmPrefix) {
  Url base = ParseUrl("https://openrouter.ai/api/v1/").value();
  struct Case {
    std::string_view path;
    std::string_view query;
    std::string_view url;
  };
  // The "/llm" prefix is stripped and the rest joins the base path, with or without a trailing
  // slash. The query is appended verbatim, keeping its escapes, while spaces and non-ASCII path
  // bytes are percent-encoded, here as UTF-8.
  const Case cases[] = {
      {"/llm/chat/completions", "", "https://openrouter.ai/api/v1/chat/completions"},
      {"/llm/models", "supported_parameters=tools&x=%2F",
       "https://openrouter.ai/api/v1/models?supported_parameters=tools&x=%2F"},
      {"/llm/", "", "https://openrouter.ai/api/v1/"},
      {"/llm", "", "https://openrouter.ai/api/v1/"},
      {"/llm/a b/ü", "", "https://openrouter.ai/api/v1/a%20b/%C3%BC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(upstreamRequestUrl(base, c.path, c.query), c.url);
  }
}

TEST(AgentBridgeRules, UpstreamHeadersCarryTheKeyNeverTheToken) {
  platform::HttpHeaders incoming = {
      {"Authorization", "Bearer " + kToken},
      {"Content-Type", "application/json"},
      {"Content-Length", "12"},
      {"Host", "127.0.0.1:5555"},
      {"Connection", "keep-alive, X-Hop"},
      {"X-Hop", "1"},
      {"Keep-Alive", "timeout=5"},
      {"Accept", "text/event-stream"},
      {"REMOTE_ADDR", "127.0.0.1"},
      {"X-Title", "worker"},
  };
  // The bridge token, Host, Content-Length, Connection, the headers Connection names, Keep-Alive
  // and REMOTE_ADDR are dropped. The key becomes the Authorization, the referer is added, and
  // X-Title is replaced.
  platform::HttpHeaders expected = {
      {"Content-Type", "application/json"},
      {"Accept", "text/event-stream"},
      {"Authorization", "Bearer sk-key"},
      {"HTTP-Referer", "https://site.example"},
      {"X-Title", "Brevault"},
  };
  EXPECT_EQ(upstreamRequestHeaders(incoming, "sk-key", "https://site.example"), expected);

  platform::HttpHeaders answer = {{"Content-Type", "text/event-stream"},
                                  {"Content-Length", "100"},
                                  {"Transfer-Encoding", "chunked"},
                                  {"X-Request-Id", "r1"}};
  platform::HttpHeaders passed = {{"Content-Type", "text/event-stream"}, {"X-Request-Id", "r1"}};
  // Content-Length and Transfer-Encoding are dropped from the answer, since the bridge re-frames
  // the body; other headers pass.
  EXPECT_EQ(downstreamResponseHeaders(answer), passed);
}

}  // namespace
}  // namespace brevault

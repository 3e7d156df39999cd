// The bridge against a fake language-model server on the loopback interface: streaming, the token,
// the API key, privacy routing, the header limit, and the script endpoints.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "agent/agent_bridge_settings.h"
#include "app/app.h"
#include "app/events.h"
#include "platform/credentials.h"
#include "platform/file_system.h"
#include "platform/http_exchange.h"
#include "support/raw_connection.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a fake handler waits for the test before giving up, so that a broken bridge fails the
// test instead of hanging it.
constexpr auto kGiveUp = 10s;

// One request as the fake server received it. Copies are taken under the server's mutex, so a test
// can read them after the handler thread has moved on.
struct Recorded {
  std::string method, target;
  httplib::Headers headers;
  std::string body;
};

// An OpenRouter-like server: a streamed completion that sends its second piece only when the test
// says so, a model list, a slow endpoint and a refusal.
class FakeModelServer {
 public:
  // Routes are registered before binding. bind_to_any_port picks a free loopback port before the
  // constructor returns, so port_ and BaseUrl are valid at once, and only the accept loop runs on
  // thread_.
  FakeModelServer() {
    server_.Post("/api/v1/chat/completions", [this](const auto& req, auto& res) {
      Record(req);
      res.set_chunked_content_provider(
          "text/event-stream", [this](size_t, httplib::DataSink& sink) {
            // The provider writes the first event, blocks on changed_ until ReleaseStream is
            // called or kGiveUp passes, and only then writes the second. 13 and 14 are the byte
            // counts of the two literals: "data: " (6) + "first" (5) + two newlines (2) = 13.
            sink.write("data: first\n\n", 13);
            std::unique_lock lock(mu_);
            changed_.wait_for(lock, kGiveUp, [this] { return releaseStream_; });
            // finished_ is set under the lock before the second write. So if StreamFinished() is
            // false while the client already holds "first", the bridge passed that piece on before
            // the upstream had finished.
            finished_ = true;
            lock.unlock();
            sink.write("data: second\n\n", 14);
            sink.done();
            return true;
          });
    });
    server_.Get("/api/v1/models", [this](const auto& req, auto& res) {
      Record(req);
      res.set_content(R"({"data":[]})", "application/json");
    });
    // Holds its answer until releaseSlow_ is set, which only ReleaseAll does, so within a test the
    // bridge's own timeout ends the wait long before kGiveUp.
    server_.Get("/api/v1/slow", [this](const auto& req, auto& res) {
      Record(req);
      std::unique_lock lock(mu_);
      changed_.wait_for(lock, kGiveUp, [this] { return releaseSlow_; });
      res.set_content("late", "text/plain");
    });
    // A fixed 402 with an error body, used to check that the bridge passes an upstream status and
    // body through as they are.
    server_.Post("/api/v1/refused", [this](const auto& req, auto& res) {
      Record(req);
      res.status = 402;
      res.set_content(R"({"error":{"message":"Insufficient credits"}})", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeModelServer() {
    // Releasing first lets any handler still blocked on changed_ return, instead of holding its
    // connection until kGiveUp.
    ReleaseAll();
    while (!server_.is_running()) std::this_thread::yield();
    // The spin above waits for the listen thread to be running. httplib's stop only shuts down a
    // server that is already listening, so a stop issued earlier would leave listen_after_bind
    // running and join blocked.
    server_.stop();
    thread_.join();
  }

  // Ends in /api/v1, the prefix of every route above; the bridge's /llm/models reaches this server
  // as /api/v1/models.
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/v1"; }
  void ReleaseStream() {
    std::lock_guard lock(mu_);
    releaseStream_ = true;
    changed_.notify_all();
  }
  // The destructor calls this, so a test that never releases the stream or the slow endpoint still
  // ends.
  void ReleaseAll() {
    std::lock_guard lock(mu_);
    releaseStream_ = releaseSlow_ = true;
    changed_.notify_all();
  }
  bool StreamFinished() {
    std::lock_guard lock(mu_);
    return finished_;
  }
  // Returns a copy, so the caller can inspect it without holding mu_ while handlers keep
  // recording.
  std::vector<Recorded> Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void Record(const httplib::Request& req) {
    std::lock_guard lock(mu_);
    requests_.push_back({req.method, req.target, req.headers, req.body});
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable changed_;
  // All three flags and requests_ are guarded by mu_, and changed_ is notified whenever a release
  // flag turns true.
  bool releaseStream_ = false, releaseSlow_ = false, finished_ = false;
  std::vector<Recorded> requests_;
};

// What Send collects: status and headers from the head callback, and the body as the concatenation
// of every piece. It also keeps the exchange's final Status, which is an error when the connection
// is cut mid-answer.
struct Reply {
  int status = 0;
  platform::HttpHeaders headers;
  std::string body;
  Status outcome;
};

class AgentBridgeTest : public ::testing::Test {
 protected:
  // The credential store and the event hook are globals. Both are swapped for in-memory fakes
  // before the bridge starts, so the bridge reads the key from secrets_ and its events land in
  // events_. TearDown puts the saved ones back.
  void SetUp() override {
    savedCredentials_ = platform::credentials;
    platform::credentials = {
        [this](const std::string& target, const std::string& secret) -> Status {
          secrets_[target] = secret;
          return Ok();
        },
        [this](const std::string& target) -> Result<std::string> {
          auto found = secrets_.find(target);
          // An unknown target fails with the not-found error rather than returning an empty
          // secret.
          if (found == secrets_.end()) return Fail("load", platform::ErrCredentialNotFound);
          return found->second;
        },
        [this](const std::string& target) -> Status {
          secrets_.erase(target);
          return Ok();
        },
    };
    // StreamsTheCompletionWhileTheUpstreamIsStillSending expects the seeded key upstream as
    // "Bearer sk-or-test". RefusesWithoutTheTokenOrTheKey overwrites it with a blank one.
    secrets_["Brevault-AgentApiKey"] = "sk-or-test";
    savedEmit_ = emitEvent;
    // Appends are taken under eventsMu_ because the hook may run on one of the bridge's server
    // threads.
    emitEvent = [this](App*, std::string_view name, const Json& payload) {
      std::lock_guard lock(eventsMu_);
      events_.emplace_back(std::string(name), payload);
    };
    ASSERT_TRUE(platform::MakeDirs(workspace_));
    bridge_ = Start(upstream_.BaseUrl());
    ASSERT_NE(bridge_, nullptr);
  }
  void TearDown() override {
    // The bridge stops before the globals are restored, so no request still being served calls
    // into the real credential store or event hook.
    if (bridge_) bridge_->Stop();
    emitEvent = savedEmit_;
    platform::credentials = savedCredentials_;
  }

  std::unique_ptr<AgentBridgeServer> Start(const std::string& upstream) {
    // The 200ms request read limit is short so that a client sending only half a request is
    // dropped quickly in DropsAStalledRequestWhileAnAnswerKeepsStreaming.
    AgentBridgeSettings settings{upstream, "https://brevault.test", 300ms, true};
    settings.requestReadTimeout = 200ms;
    auto bridge = startAgentBridgeWithSettings(app_, token_, workspace_, settings);
    // A failed start is reported with its message and yields nullptr, which SetUp's ASSERT_NE
    // turns into a failure.
    EXPECT_TRUE(bridge) << (bridge ? "" : bridge.error().message());
    return bridge ? std::move(*bridge) : nullptr;
  }

  // `path` below the bridge root ("/llm/models", "/tools/scripts").
  Reply Send(const std::string& method, const std::string& path, const std::string& body = "",
             std::optional<std::string> authorization = std::nullopt,
             std::function<void(std::string_view)> onPiece = {}) {
    std::string root = bridge_->BaseUrl().substr(0, bridge_->BaseUrl().size() - 4);
    platform::HttpExchangeRequest request{method, root + path, {}, body, std::nullopt, true};
    // Without an explicit value the valid "Bearer <token>" is sent. An explicit value, even "",
    // replaces it, which is how the refusal tests send a missing or wrong token.
    request.headers.emplace_back("Authorization", authorization.value_or("Bearer " + token_));
    if (!body.empty()) request.headers.emplace_back("Content-Type", "application/json");
    Reply reply;
    // Both handlers return true to keep the exchange going; the third handler is left empty.
    platform::HttpExchangeHandlers handlers{[&](int status, const platform::HttpHeaders& headers) {
                                              reply.status = status;
                                              reply.headers = headers;
                                              return true;
                                            },
                                            [&](std::string_view piece) {
                                              reply.body.append(piece);
                                              if (onPiece) onPiece(piece);
                                              return true;
                                            },
                                            {}};
    reply.outcome = platform::HttpExchange(request, handlers);
    return reply;
  }

  int Port() const {
    std::string address = bridge_->BaseUrl().substr(std::string("http://127.0.0.1:").size());
    return std::stoi(address.substr(0, address.find('/')));
  }
  // The start of a request whose body never comes.
  std::string HalfRequest() const {
    // Content-Length announces 100 bytes but only the 8 bytes of {"name": follow, so the server
    // keeps waiting for the rest of the body. The doubled braces are fmt's escape for a literal
    // brace.
    return fmt::format(
        "POST /tools/scripts/save HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\n"
        "Content-Length: 100\r\n\r\n{{\"name\":",
        Port(), token_);
  }

  static std::string Message(const Reply& reply) {
    // Expects a JSON body holding error.message. Any other body makes the parse or the get throw,
    // which fails the test.
    return Json::parse(reply.body)["error"]["message"].get<std::string>();
  }
  static std::string Header(const Reply& reply, std::string_view name) {
    // Header names are compared without regard to case. An absent header yields "", which never
    // equals an expected value.
    for (const auto& [key, value] : reply.headers) {
      if (ToLower(key) == ToLower(std::string(name))) return value;
    }
    return "";
  }
  static std::string ToLower(std::string text) {
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  // Declaration order matters here. home_ precedes workspace_, whose initializer uses
  // home_.root(). upstream_ precedes bridge_, so a bridge still held at destruction is destroyed
  // before the server it forwards to.
  App app_;
  testing::ScopedDataHome home_;
  fs::path workspace_ = home_.root() / "agent-workspace" / "default";
  // A 64-character token. The refusal test appends one more character to check that a longer token
  // is refused.
  std::string token_ = std::string(63, 'f') + "0";
  FakeModelServer upstream_;
  std::unique_ptr<AgentBridgeServer> bridge_;
  platform::CredentialStore savedCredentials_;
  std::map<std::string, std::string> secrets_;
  EmitFunction savedEmit_;
  std::mutex eventsMu_;
  std::vector<std::pair<std::string, Json>> events_;
};

TEST_F(AgentBridgeTest, ListensOnLoopbackUnderLlm) {
  EXPECT_TRUE(bridge_->BaseUrl().starts_with("http://127.0.0.1:"));
  EXPECT_TRUE(bridge_->BaseUrl().ends_with("/llm"));
}

// The piece callback runs when "first" reaches the client; at that moment the upstream must still
// be blocked, and only then is it released. The upstream request must then carry the stored key,
// the referer and title headers, and the upstream's own address as Host. Its provider object keeps
// its order, has zdr forced to true and gains data_collection "deny".
TEST_F(AgentBridgeTest, StreamsTheCompletionWhileTheUpstreamIsStillSending) {
  bool upstreamFinishedAtFirstPiece = true;
  Reply reply = Send("POST", "/llm/chat/completions",
                     R"({"model":"m","stream":true,"provider":{"order":["x"],"zdr":false}})",
                     std::nullopt, [&](std::string_view piece) {
                       if (piece.find("first") == std::string_view::npos) return;
                       upstreamFinishedAtFirstPiece = upstream_.StreamFinished();
                       upstream_.ReleaseStream();
                     });
  ASSERT_TRUE(reply.outcome) << reply.outcome.error().message();
  EXPECT_FALSE(upstreamFinishedAtFirstPiece) << "the first piece waited for the whole answer";
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(Header(reply, "Content-Type"), "text/event-stream");
  EXPECT_EQ(reply.body, "data: first\n\ndata: second\n\n");

  std::vector<Recorded> sent = upstream_.Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/api/v1/chat/completions");
  EXPECT_EQ(sent[0].headers.find("Authorization")->second, "Bearer sk-or-test");
  EXPECT_EQ(sent[0].headers.find("HTTP-Referer")->second, "https://brevault.test");
  EXPECT_EQ(sent[0].headers.find("X-Title")->second, "Brevault");
  std::string upstreamAddress = upstream_.BaseUrl().substr(7, upstream_.BaseUrl().find("/api") - 7);
  EXPECT_EQ(sent[0].headers.find("Host")->second, upstreamAddress);
  Json body = Json::parse(sent[0].body);
  EXPECT_EQ(body["provider"],
            Json::parse(R"({"order":["x"],"zdr":true,"data_collection":"deny"})"));
  EXPECT_EQ(body["model"], "m");
}

TEST_F(AgentBridgeTest, ForwardsOtherMethodsAndUpstreamRefusalsUnchanged) {
  // The query string must reach the upstream untouched, and a GET forwards no body.
  Reply models = Send("GET", "/llm/models?supported_parameters=tools");
  EXPECT_EQ(models.status, 200);
  EXPECT_EQ(models.body, R"({"data":[]})");
  Reply refused = Send("POST", "/llm/refused", R"({"model":"m"})");
  EXPECT_EQ(refused.status, 402);
  EXPECT_EQ(Message(refused), "Insufficient credits");
  std::vector<Recorded> sent = upstream_.Requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, "/api/v1/models?supported_parameters=tools");
  EXPECT_EQ(sent[0].body, "");
}

TEST_F(AgentBridgeTest, RefusesWithoutTheTokenOrTheKey) {
  // Three wrong headers are each tried on both bridge roots: an empty one, the bare token without
  // "Bearer ", and the token with one extra character.
  for (const std::string& authorization : {std::string(""), token_, "Bearer " + token_ + "0"}) {
    for (std::string path : {"/llm/models", "/tools/scripts"}) {
      SCOPED_TRACE(path + " with \"" + authorization + "\"");
      Reply reply = Send("GET", path, "", authorization);
      EXPECT_EQ(reply.status, 401);
      EXPECT_EQ(Message(reply), "Unauthorized local Olvi Agent bridge request.");
    }
  }
  // A key of only spaces counts as not configured, and the refusal happens before any upstream
  // contact.
  secrets_["Brevault-AgentApiKey"] = "  ";
  Reply noKey = Send("POST", "/llm/chat/completions", "{}");
  EXPECT_EQ(noKey.status, 401);
  EXPECT_EQ(Message(noKey),
            "Olvi Agent API key is not configured. Add your OpenRouter API key in Settings.");
  EXPECT_TRUE(upstream_.Requests().empty()) << "nothing may reach the upstream";
}

TEST_F(AgentBridgeTest, RefusesABodyThatIsNotAJsonObject) {
  // A body that is valid JSON but not an object is refused with 400 and never forwarded.
  Reply reply = Send("POST", "/llm/chat/completions", "[1]");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(Message(reply), "invalid JSON request body for OpenRouter");
  EXPECT_TRUE(upstream_.Requests().empty());
}

TEST_F(AgentBridgeTest, UpstreamThatDoesNotAnswerInTimeIsUnreachable) {
  // The slow endpoint does not answer until released, so the bridge's timeout turns the request
  // into a 502 with a timeout message.
  Reply slow = Send("GET", "/llm/slow");
  EXPECT_EQ(slow.status, 502);
  EXPECT_EQ(Message(slow), "Unable to reach OpenRouter: timeout awaiting response headers");

  // A second bridge is aimed at port 1 on loopback, where the test expects nothing to be
  // listening. The old bridge is stopped and replaced, so Send and TearDown use the new one.
  auto closed = Start("http://127.0.0.1:1/api/v1");
  ASSERT_NE(closed, nullptr);
  bridge_->Stop();
  bridge_ = std::move(closed);
  Reply refused = Send("GET", "/llm/models");
  EXPECT_EQ(refused.status, 502);
  EXPECT_TRUE(Message(refused).starts_with("Unable to reach OpenRouter: ")) << Message(refused);
}

TEST_F(AgentBridgeTest, StoppingCutsAnOpenStream) {
  // Stopping from inside the first piece's callback must cut the connection: the exchange fails
  // and only the first event arrives. The upstream handler stays blocked until the fixture's fake
  // server releases it on destruction.
  Reply reply = Send("POST", "/llm/chat/completions", R"({"stream":true})", std::nullopt,
                     [&](std::string_view) { bridge_->Stop(); });
  EXPECT_FALSE(reply.outcome) << "the answer ended normally: " << reply.body;
  EXPECT_EQ(reply.body, "data: first\n\n");
}

// A client that sends half a request and stops is dropped after the short request read limit,
// while a model answer that takes longer than that limit still streams to the end.
TEST_F(AgentBridgeTest, DropsAStalledRequestWhileAnAnswerKeepsStreaming) {
  bool stalledDropped = false;
  Reply reply = Send("POST", "/llm/chat/completions", R"({"stream":true})", std::nullopt,
                     [&](std::string_view piece) {
                       if (piece.find("first") == std::string_view::npos) return;
                       // Opened while the answer is paused at its first piece, so the 200ms read
                       // limit runs out while the stream is still open. Only after this client is
                       // dropped is the upstream released.
                       testing::RawConnection stalled(Port(), 30s);
                       ASSERT_TRUE(stalled.Send(HalfRequest()));
                       stalledDropped = stalled.ClosedByPeer();
                       upstream_.ReleaseStream();
                     });
  EXPECT_TRUE(stalledDropped);
  ASSERT_TRUE(reply.outcome) << reply.outcome.error().message();
  EXPECT_EQ(reply.body, "data: first\n\ndata: second\n\n");
}

// Stalled and idle clients do not hold back the worker's own requests.
TEST_F(AgentBridgeTest, AnswersTheWorkerWhileManyClientsStall) {
  std::vector<std::unique_ptr<testing::RawConnection>> stalled;
  // Forty raw connections are opened: even ones send half a request, and odd ones send nothing and
  // stay idle. The worker's request below must still be answered within its 3-second timeouts.
  for (int i = 0; i < 40; ++i) {
    auto& client = stalled.emplace_back(std::make_unique<testing::RawConnection>(Port()));
    ASSERT_TRUE(client->Send(i % 2 == 0 ? HalfRequest() : ""));
  }
  httplib::Client worker("127.0.0.1", Port());
  worker.set_connection_timeout(3);
  worker.set_read_timeout(3);
  auto listed = worker.Get("/tools/scripts", {{"Authorization", "Bearer " + token_}});
  ASSERT_TRUE(listed) << httplib::to_string(listed.error());
  EXPECT_EQ(listed->status, 200);
}

TEST_F(AgentBridgeTest, RefusesDeeplyNestedBodies) {
  // 100000 levels of nested arrays, far past the 256-level limit the save endpoint reports. The
  // chat endpoint refuses the same nesting as invalid JSON without forwarding it.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  Reply saved =
      Send("POST", "/tools/scripts/save", R"({"name":"S","addAssetsFromWorkspace":)" + deep + "}");
  EXPECT_EQ(saved.status, 400);
  EXPECT_EQ(Message(saved), "Invalid save script request: JSON nesting is deeper than 256 levels");
  Reply forwarded = Send("POST", "/llm/chat/completions", R"({"messages":)" + deep + "}");
  EXPECT_EQ(forwarded.status, 400);
  EXPECT_EQ(Message(forwarded), "invalid JSON request body for OpenRouter");
  EXPECT_TRUE(upstream_.Requests().empty());
}

TEST_F(AgentBridgeTest, ScriptEndpoints) {
  ASSERT_TRUE(platform::WriteFile(workspace_ / "setup.exe", "MZ"));
  ASSERT_TRUE(platform::MakeDirs(workspace_ / "sub"));
  ASSERT_TRUE(platform::WriteFile(workspace_ / "sub" / "Setup.EXE", "MZ2"));
  ASSERT_TRUE(platform::WriteFile(workspace_ / "readme.txt", "r"));

  // The name is trimmed (" Tool " becomes "Tool") and the unknown "NAME2" field is ignored. Each
  // staged file is placed under custom/<name>/, and the save emits one scripts:changed event
  // naming the script.
  Reply saved = Send("POST", "/tools/scripts/save",
                     R"({"name":" Tool ","scriptContent":"Write-Host hi","NAME2":1,
                        "addAssetsFromWorkspace":["setup.exe","./readme.txt"]})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  Json script = Json::parse(saved.body)["script"];
  EXPECT_EQ(script["name"], "Tool");
  EXPECT_EQ(script["scriptContent"], "Write-Host hi");
  EXPECT_EQ(script["assets"][1],
            Json::parse(R"({"fileName":"setup.exe","location":"custom/Tool/setup.exe",
                            "relativePath":"setup.exe"})"));
  ASSERT_GE(events_.size(), 1u);
  EXPECT_EQ(events_[0].first, "scripts:changed");
  EXPECT_EQ(events_[0].second, Json::parse(R"({"name":"Tool"})"));

  // An update: the staged file takes the place of the asset with the same location.
  Reply updated =
      Send("POST", "/tools/scripts/save",
           R"({"name":"Tool","scriptContent":"x","addAssetsFromWorkspace":["sub/Setup.EXE"]})");
  // "sub/Setup.EXE" gives a location that differs from setup.exe's only in letter case, so it
  // replaces that asset. The count stays 2, the id is unchanged, and the content MZ2 is written
  // under the new case.
  ASSERT_EQ(updated.status, 200) << updated.body;
  Json changed = Json::parse(updated.body)["script"];
  EXPECT_EQ(changed["id"], script["id"]);
  ASSERT_EQ(changed["assets"].size(), 2u);
  EXPECT_EQ(changed["assets"][1]["location"], "custom/Tool/Setup.EXE");
  EXPECT_EQ(platform::ReadFile(home_.root() / "Softwares/custom/Tool/Setup.EXE").value_or(""),
            "MZ2");

  // A name that differs only in letter case updates that script and takes the new case.
  ASSERT_EQ(Send("POST", "/tools/scripts/save", R"({"name":"Notes","scriptContent":"a"})").status,
            200);
  // Saving "NOTES" after "Notes" updates that one script and takes the new case, so the list below
  // holds two scripts, Tool and NOTES.
  Reply recased = Send("POST", "/tools/scripts/save", R"({"name":"NOTES","scriptContent":"b"})");
  ASSERT_EQ(recased.status, 200) << recased.body;
  EXPECT_EQ(Json::parse(recased.body)["script"]["name"], "NOTES");

  Reply list = Send("GET", "/tools/scripts");
  ASSERT_EQ(list.status, 200);
  Json listed = Json::parse(list.body)["scripts"];
  ASSERT_EQ(listed.size(), 2u);
  // Listed scripts omit their code. Get trims the name and matches it without regard to case, so
  // "%20tool%20" finds Tool with its updated code "x".
  EXPECT_FALSE(listed[0].contains("scriptContent"));
  EXPECT_EQ(listed[1]["name"], "NOTES");
  Reply got = Send("GET", "/tools/scripts/get?name=%20tool%20");
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(Json::parse(got.body)["script"]["scriptContent"], "x");
}

TEST_F(AgentBridgeTest, ScriptEndpointRefusals) {
  ASSERT_TRUE(platform::WriteFile(workspace_ / "a.txt", "a"));
  ASSERT_TRUE(platform::MakeDirs(workspace_ / "sub"));
  ASSERT_TRUE(platform::WriteFile(workspace_ / "sub" / "A.TXT", "b"));
  struct Case {
    std::string method, path, body;
    int status;
    std::string message;
  };
  // Messages are matched by prefix, so the malformed-JSON case fixes only the "Invalid save script
  // request: " part and not the parser's detail.
  const Case cases[] = {
      {"GET", "/tools/scripts/get?name=%20", "", 400, "Script name is required."},
      {"GET", "/tools/scripts/get?name=None", "", 404, R"(script "None" does not exist)"},
      {"POST", "/tools/scripts", "{}", 405, "Method not allowed."},
      {"GET", "/tools/scripts/save", "", 405, "Method not allowed."},
      {"POST", "/tools/scripts/save", "{\"name\":", 400, "Invalid save script request: "},
      {"POST", "/tools/scripts/save", R"({"name":"a-b"})", 400,
       "script name can only contain letters, numbers, and spaces"},
      {"POST", "/tools/scripts/save",
       R"({"name":"S","scriptContent":"x","addAssetsFromWorkspace":["a.txt","sub/A.TXT"]})", 400,
       R"(duplicate staged asset file name "A.TXT")"},
      {"POST", "/tools/scripts/save",
       R"({"name":"S","scriptContent":"x","addAssetsFromWorkspace":["../x"]})", 400,
       R"(workspace asset path "../x" must be a relative path inside the agent workspace)"},
      {"POST", "/tools/scripts/save", R"({"name":"S","scriptContent":" "})", 400,
       "script code is required when automatic custom software install is off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
    Reply reply = Send(c.method, c.path, c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_TRUE(Message(reply).starts_with(c.message)) << Message(reply);
  }
  EXPECT_EQ(Send("HEAD", "/tools/scripts").status, 405);  // a HEAD would list the scripts
  EXPECT_EQ(Send("GET", "/elsewhere").status, 404);
  // None of the refused requests may emit a scripts:changed event.
  EXPECT_TRUE(events_.empty());
}

// The proxy the resolver chose is used even for a host the environment's no_proxy names.
TEST(PlatformHttpExchange, TheGivenProxyStandsWhateverNoProxySays) {
  // Every request to this server is answered "via proxy", whatever its target.
  testing::TestHttpServer proxy;
  proxy.server().Get(".*", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("via proxy", "text/plain");
  });
  proxy.Start();
  const char* saved = std::getenv("no_proxy");
  std::string previous = saved != nullptr ? saved : "";
  // no_proxy="*" would exempt every host from proxying. The old value is saved first so it can be
  // put back.
  setenv("no_proxy", "*", 1);
  platform::HttpExchangeRequest request;
  request.method = "GET";
  // A host under .invalid never resolves, so a body can only arrive through the given proxy.
  request.url = "http://upstream.invalid/api/v1/models";
  request.proxyUrl = fmt::format("http://127.0.0.1:{}", proxy.port());
  request.allowPlainHttp = true;
  std::string body;
  platform::HttpExchangeHandlers handlers;
  handlers.onHead = [](int, const platform::HttpHeaders&) { return true; };
  handlers.onBody = [&](std::string_view data) {
    body += data;
    return true;
  };
  Status done = platform::HttpExchange(request, handlers);
  // The environment is restored before any assertion, since a failing ASSERT returns at once and
  // would leave no_proxy changed for later tests.
  if (saved != nullptr) {
    setenv("no_proxy", previous.c_str(), 1);
  } else {
    unsetenv("no_proxy");
  }
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(body, "via proxy");
  // The proxy sees the absolute URL as its request target, the form a client uses toward a forward
  // proxy.
  EXPECT_EQ(proxy.TakeRequests(),
            std::vector<std::string>{"http://upstream.invalid/api/v1/models"});
}

}  // namespace
}  // namespace brevault

// The UI server in process: the lock on the door, the call protocol and the event stream.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fmt/format.h>

#include <sys/stat.h>

#include <set>
#include <thread>

#include "agent/agent_chat_store.h"
#include "app/app.h"
#include "app/events.h"
#include "common/embedded_file.h"
#include "platform/file_system.h"
#include "shell/binding.h"
#include "shell/event_bus.h"
#include "shell/service_bindings.h"
#include "shell/shell_calls.h"
#include "shell/ui_server.h"
#include "support/raw_connection.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

// Repeats `text` `times` times, so ("ab", 2) gives "abab" and a count of zero gives an empty
// string. A negative count returns the failure text that the protocol test expects word for word.
Result<std::string> Echo(App&, const std::string& text, int64_t times) {
  if (times < 0) return Fail("failed to echo: times must not be negative");
  std::string out;
  for (int64_t i = 0; i < times; ++i) out += text;
  return out;
}

// Counts the items in the list. The protocol test sends `[null]` here and expects 0, so the
// binding reads a null list as an empty one.
size_t Count(App&, const std::vector<std::string>& items) { return items.size(); }

// Views the bytes of `text` without copying them. Every caller passes a string literal, so the
// spans in `kBundle` point at storage that lasts for the whole program.
std::span<const unsigned char> Bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// A front-end bundle as the build leaves it: some files with Brotli and gzip copies beside them.
// The copies hold marker text, so a test sees which stored form was sent.
const EmbeddedFile kBundle[] = {
    {"index.html", Bytes("<!doctype html><html><body>shell</body></html>")},
    {"index.html.br", Bytes("BROTLI index")},
    {"index.html.gz", Bytes("GZIP index")},
    {"assets/index-Ab12Cd34.js", Bytes("console.log('the script bundle');")},
    {"assets/index-Ab12Cd34.js.br", Bytes("BROTLI script")},
    {"assets/index-Ab12Cd34.js.gz", Bytes("GZIP script")},
    {"robots.txt", Bytes("text the build did not compress")},
};

// Each test gets a new server on a port the system picks, guarded by the token "secret-token" and
// serving `kBundle`, plus an HTTP client aimed at that port.
class UiServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both registries are filled before the server is built from them. `Echo` and `Count` sit
    // beside the real service methods, so the tests can reach both.
    RegisterServiceMethods(methods_);
    Bind(methods_, "Echo", &Echo);
    Bind(methods_, "Count", &Count);
    RegisterShellCalls(shellCalls_, shell_);
    // Events emitted through `app_` go to `bus_`, and the server streams the bus on /api/events;
    // the event tests depend on this link.
    app_.app = &bus_;
    // Port 0 in the options lets the system choose a free port. `server_->port()` reports the port
    // actually used.
    server_ = std::make_unique<UiServer>(app_, bus_, methods_, shellCalls_,
                                         UiServerOptions{"127.0.0.1", 0, "secret-token"}, kBundle);
    ASSERT_TRUE(server_->Start());
    // The client can only be made after `Start`, because the port is not known before then.
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  }
  void TearDown() override { server_->Stop(); }

  // Posts a JSON body, sending the bearer token by default. Passing `headers` replaces that
  // default entirely, so `{}` sends no token at all.
  httplib::Result Call(const std::string& path, const std::string& body,
                       httplib::Headers headers = {{"Authorization", "Bearer secret-token"}}) {
    return client_->Post(path.c_str(), headers, body, "application/json");
  }

  // Requests as written on a RawConnection.
  std::string RawCall(const std::string& method, const std::string& body) const {
    // Builds a complete HTTP/1.1 request, with Content-Length taken from the body's size. It sends
    // no "Connection: close", so the connection stays open after the answer.
    return fmt::format(
        "POST /api/call/{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer secret-token\r\n"
        "Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
        method, server_->port(), body.size(), body);
  }

  // A GET with the token and no body, which opens an event stream.
  std::string RawEventStream() const {
    return fmt::format(
        "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer "
        "secret-token\r\n\r\n",
        server_->port());
  }

  testing::ScopedDataHome home_;
  App app_;
  EventBus bus_;
  MethodRegistry methods_, shellCalls_;
  ShellServices shell_;
  // `server_` is declared after everything it is built from. Members are destroyed in reverse
  // order, so the server goes before the app, bus and registries.
  std::unique_ptr<UiServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(UiServerTest, CallProtocol) {
  struct Case {
    const char* name;
    std::string path;
    std::string body;
    int status;
    std::string answer;
  };
  // An empty `answer` checks only the status. That covers the admin check, whose result depends on
  // who runs the test, and malformed JSON, whose parser message is not fixed. A failing method
  // answers 200 with an "error" body, while protocol faults answer 400 or 404.
  const Case cases[] = {
      {"admin check", "/api/call/IsRunningAsAdmin", "[]", 200, ""},
      {"result", "/api/call/Echo", R"(["ab", 2])", 200, R"({"result":"abab"})"},
      {"service error", "/api/call/Echo", R"(["ab", -1])", 200,
       R"({"error":"failed to echo: times must not be negative"})"},
      {"unknown method", "/api/call/Nope", "[]", 404, R"({"error":"unknown method \"Nope\""})"},
      {"wrong count", "/api/call/Echo", R"(["ab"])", 400,
       R"({"error":"method Echo expects 2 arguments, got 1"})"},
      // The argument error in plain words, without the JSON library's own tag.
      {"wrong type", "/api/call/Echo", R"([1, 2])", 400,
       R"({"error":"argument 1 of Echo is invalid: type must be string, but is number"})"},
      // Whole numbers within the type's range only: nothing is cut or wrapped.
      {"whole number sent as 2.0", "/api/call/Echo", R"(["ab", 2.0])", 200, R"({"result":"abab"})"},
      {"fraction", "/api/call/Echo", R"(["ab", 1.5])", 400,
       R"({"error":"argument 2 of Echo is invalid: 1.5 is not a whole number"})"},
      {"beyond 64 bits", "/api/call/Echo", R"(["ab", 1e30])", 400,
       R"({"error":"argument 2 of Echo is invalid: 1e+30 is out of range"})"},
      {"beyond signed 64 bits", "/api/call/Echo", R"(["ab", 18446744073709551615])", 400,
       R"({"error":"argument 2 of Echo is invalid: 18446744073709551615 is out of range"})"},
      {"nested too deep", "/api/call/Count",
       "[" + std::string(100000, '[') + std::string(100001, ']'), 400,
       R"({"error":"request body is not valid JSON: JSON nesting is deeper than 256 levels"})"},
      {"list sent as null", "/api/call/Count", "[null]", 200, R"({"result":0})"},
      {"list", "/api/call/Count", R"([["a", "b"]])", 200, R"({"result":2})"},
      {"malformed JSON", "/api/call/Echo", R"(["ab", )", 400, ""},
      {"not a list", "/api/call/Echo", R"({"a": 1})", 400,
       R"({"error":"request body must be a JSON array of arguments"})"},
  };
  // `SCOPED_TRACE` tags any failure with the case's name. A case goes on after a failed `EXPECT`,
  // but a failed `ASSERT` ends the whole test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = Call(c.path, c.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (!c.answer.empty()) {
      EXPECT_EQ(res->body, c.answer);
    }
    // Every refused call, whatever its status, still answers in the `{"error":...}` shape.
    if (c.status != 200) {
      EXPECT_TRUE(res->body.starts_with(R"({"error":)")) << res->body;
    }
  }
}

TEST_F(UiServerTest, RefusesRequestsWithoutTokenOrFromElsewhere) {
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  };
  std::string host = fmt::format("127.0.0.1:{}", server_->port());
  std::string own = fmt::format("brevault_token_{}", server_->port());
  // The browser sends an instance every 127.0.0.1 cookie, whatever port set it.
  std::string other = fmt::format("brevault_token_{}", server_->port() + 1);
  // Only the cookie named for this port counts, even when another port's cookie comes first. A
  // foreign Host or Origin is refused with 403 even when the token is right.
  const Case cases[] = {
      {"no token", {}, 401},
      {"wrong token", {{"Authorization", "Bearer nope"}}, 401},
      {"wrong cookie", {{"Cookie", own + "=nope"}}, 401},
      {"cookie without the port", {{"Cookie", "brevault_token=secret-token"}}, 401},
      {"token under another port's name", {{"Cookie", other + "=secret-token"}}, 401},
      {"own cookie after another instance's",
       {{"Cookie", other + "=theirs; " + own + "=secret-token"}},
       200},
      {"foreign host", {{"Authorization", "Bearer secret-token"}, {"Host", "evil.example"}}, 403},
      {"foreign origin",
       {{"Authorization", "Bearer secret-token"}, {"Origin", "http://evil.example"}},
       403},
      {"cookie and own origin",
       {{"Cookie", "a=b; " + own + "=secret-token"}, {"Origin", "http://" + host}},
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case makes the same valid call, so the status depends only on the headers.
    auto res = Call("/api/call/Echo", R"(["x", 1])", c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
  }
}

TEST_F(UiServerTest, FirstUrlSetsCookieAndRedirects) {
  // A token in the query answers 303 and sets the port's cookie as HttpOnly and SameSite=Strict,
  // with Path=/.
  auto res = client_->Get("/?token=secret-token");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 303);
  EXPECT_EQ(res->get_header_value("Set-Cookie"),
            fmt::format("brevault_token_{}=secret-token; Path=/; HttpOnly; SameSite=Strict",
                        server_->port()));
  // Asks for identity encoding so that the body is the plain HTML, in which "<html" can be found.
  auto page = client_->Get("/", {{"Accept-Encoding", "identity"}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<html"), std::string::npos);
  // A wrong token in the query is refused with 401 rather than redirected.
  EXPECT_EQ(client_->Get("/?token=wrong")->status, 401);
}

TEST_F(UiServerTest, RefusesOversizedBodies) {
  // 20 MiB of spaces is not valid JSON, yet the answer is 413 and not 400. The size limit is
  // therefore applied before the body is parsed.
  auto res = Call("/api/call/Echo", std::string(20 * 1024 * 1024, ' '));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
}

TEST_F(UiServerTest, EventsReachEveryStreamInOrder) {
  // Two readers, each on its own connection, must each get all three events in the order they were
  // sent.
  std::vector<std::string> streams[2];
  std::vector<std::thread> readers;
  std::atomic<int> connected{0};
  for (auto& received : streams) {
    readers.emplace_back([&, port = server_->port()] {
      httplib::Client client("127.0.0.1", port);
      // Bounds the wait to 5 seconds if a stream gets fewer events than expected.
      client.set_read_timeout(5);
      std::string buffer;
      client.Get("/api/events", {{"Authorization", "Bearer secret-token"}},
                 [&](const char* data, size_t size) {
                   buffer.append(data, size);
                   size_t end;
                   // Event-stream frames end with a blank line. Each complete frame is cut from
                   // the front of the buffer, and a partial frame waits for the next chunk.
                   while ((end = buffer.find("\n\n")) != std::string::npos) {
                     std::string event = buffer.substr(0, end);
                     buffer.erase(0, end + 2);
                     // The greeting each stream gets on connecting marks that it is subscribed; it
                     // is counted, not recorded.
                     if (event.starts_with("event: hello")) {
                       ++connected;
                       continue;
                     }
                     received.push_back(event);
                   }
                   // Returning false after three events ends the GET, so the reader thread can be
                   // joined.
                   return received.size() < 3;
                 });
    });
  }
  while (connected < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // `EmitEvent` reaches the streams because `app_.app` points at `bus_`.
  for (int i = 0; i < 3; ++i)
    EmitEvent(&app_, "delete-iso:log", {{"line", fmt::format("step {}", i)}});
  for (auto& reader : readers) reader.join();
  for (const auto& received : streams) {
    ASSERT_EQ(received.size(), 3u);
    // The payload arrives as compact JSON on a single data line.
    EXPECT_EQ(received[0], "event: delete-iso:log\ndata: {\"line\":\"step 0\"}");
    EXPECT_EQ(received[2], "event: delete-iso:log\ndata: {\"line\":\"step 2\"}");
  }
}

TEST_F(UiServerTest, ShellCallsListFoldersAndRouteDrops) {
  auto info = Call("/api/shell/GetShellInfo", "[]");
  // In this setup native dialogs are reported as unavailable, and asking for one returns an error.
  EXPECT_EQ(Json::parse(info->body)["result"]["nativeDialogs"], false);
  auto dialog = Call("/api/shell/OpenFileDialog", R"([{"title": "Select"}])");
  EXPECT_TRUE(dialog->body.starts_with(R"({"error":)"));

  // A relative path is refused with an error rather than resolved against the server's working
  // folder.
  auto relative = Call("/api/shell/ListFolder", R"(["etc"])");
  EXPECT_TRUE(relative->body.starts_with(R"({"error":"failed to list folder)")) << relative->body;
  auto missing = Call("/api/shell/ListFolder", R"(["/no/such/folder"])");
  EXPECT_TRUE(missing->body.starts_with(R"({"error":)"));
  auto root = Json::parse(Call("/api/shell/ListFolder", R"(["/"])")->body)["result"];
  EXPECT_EQ(root["path"], "/");
  // The root has no parent, which is reported as an empty string.
  EXPECT_EQ(root["parent"], "");
  bool sawFile = false;
  // Once a file has been seen, no folder may follow it.
  for (const auto& entry : root["entries"]) {
    if (!entry["isDir"].get<bool>()) sawFile = true;
    EXPECT_FALSE(sawFile && entry["isDir"].get<bool>()) << "folders come first";
  }

  std::atomic<bool> got{false};
  // Swaps in a sink that watches for the drop event, then puts back the previous sink. The check
  // comes after `Call` returns, so the event must have been emitted before the answer.
  EventSink* previous = app_.app;
  struct Probe : EventSink {
    std::atomic<bool>* got;
    void Emit(std::string_view name, const Json& payload) override {
      // A drop on the driver drop zone is expected to arrive as "winpe-drivers:dropped", with the
      // dropped paths under "files".
      if (name == "winpe-drivers:dropped" && payload["files"][0] == "/tmp/a.inf") *got = true;
    }
  } probe;
  probe.got = &got;
  app_.app = &probe;
  Call("/api/shell/RouteDrop", R"([["/tmp/a.inf"], "winpe-drivers-drop-zone"])");
  app_.app = previous;
  EXPECT_TRUE(got);
}

TEST_F(UiServerTest, ServesTheStoredFormTheClientAccepts) {
  struct Case {
    const char* acceptEncoding;
    const char* path;
    std::string encoding;
    std::string body;
  };
  // Brotli wins when it is offered, and "br;q=0" removes it, leaving gzip. Identity, or an empty
  // header, gives the plain file.
  const Case cases[] = {
      {"gzip, deflate, br, zstd", "/", "br", "BROTLI index"},
      {"gzip", "/assets/index-Ab12Cd34.js", "gzip", "GZIP script"},
      {"br;q=0, gzip;q=0.8", "/assets/index-Ab12Cd34.js", "gzip", "GZIP script"},
      {"identity", "/assets/index-Ab12Cd34.js", "", "console.log('the script bundle');"},
      {"", "/", "", "<!doctype html><html><body>shell</body></html>"},
      // No stored copy: the file goes out as it is, never compressed while serving.
      {"br, gzip", "/robots.txt", "", "text the build did not compress"},
  };
  // The stored copies hold marker text, not real compressed data, so the client must not try to
  // decode them.
  client_->set_decompress(false);
  std::set<std::string> tags;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " with " + c.acceptEncoding);
    auto res = client_->Get(c.path, {{"Accept-Encoding", c.acceptEncoding}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Encoding"), c.encoding);
    EXPECT_EQ(res->body, c.body);
    EXPECT_EQ(res->get_header_value("Vary"), "Accept-Encoding");
    tags.insert(res->get_header_value("ETag"));
  }
  // Six cases cover five stored forms: index.html as Brotli and as plain, the script as gzip
  // (twice) and as plain, and robots.txt as plain.
  EXPECT_EQ(tags.size(), 5u) << "each stored form has its own entity tag";
}

TEST_F(UiServerTest, CachesHashedAssetsForeverAndRevalidatesTheRest) {
  struct Case {
    const char* path;
    int status;
    std::string cacheControl;
  };
  // Names under /assets carrying a hash are cached for a year (31536000 seconds) and marked
  // immutable. An unknown page address gets the shell with no-cache, while a missing asset answers
  // 404 rather than the shell.
  const Case cases[] = {
      {"/assets/index-Ab12Cd34.js", 200, "public, max-age=31536000, immutable"},
      {"/", 200, "no-cache"},
      {"/scriptcreate", 200, "no-cache"},  // a page address gets the shell
      {"/assets/gone-Zz99Yy88.js", 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = client_->Get(c.path, {{"Accept-Encoding", "identity"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->get_header_value("Cache-Control"), c.cacheControl);
  }
}

TEST_F(UiServerTest, AnswersNotModifiedForTheHeldEntityTag) {
  client_->set_decompress(false);
  httplib::Headers brotli = {{"Accept-Encoding", "br"}};
  auto first = client_->Get("/", brotli);
  ASSERT_TRUE(first);
  std::string tag = first->get_header_value("ETag");
  ASSERT_FALSE(tag.empty());

  // Matching any tag in the If-None-Match list is enough, even when an unknown tag comes first.
  httplib::Headers again = {{"Accept-Encoding", "br"}, {"If-None-Match", "\"old\", " + tag}};
  auto held = client_->Get("/", again);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->status, 304);
  EXPECT_TRUE(held->body.empty());
  EXPECT_EQ(held->get_header_value("ETag"), tag);

  // The tag names the Brotli form: a client that takes only gzip needs the body.
  auto other = client_->Get("/", {{"Accept-Encoding", "gzip"}, {"If-None-Match", tag}});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
}

// Arguments nested far deeper than any record are refused before anything copies them; copying
// or freeing such a value recursively would overflow the stack.
TEST_F(UiServerTest, RefusesDeeplyNestedArgumentsOnEveryRoute) {
  // 100000 nested arrays, balanced, which is far beyond the 256-level limit.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string refused =
      R"({"error":"request body is not valid JSON: JSON nesting is deeper than 256 levels"})";
  struct Case {
    std::string path;
    std::string body;
  };
  // The deep value sits in different argument positions of real service methods and of a shell
  // call. Every route is expected to refuse it with the same parse error.
  const Case cases[] = {
      {"/api/call/CreateTemplate", R"(["T", )" + deep + ", [], true]"},
      {"/api/call/UpdateTemplate", R"(["T", "T", null, )" + deep + ", true]"},
      {"/api/call/ImportPEDrivers", "[" + deep + "]"},
      {"/api/shell/RouteDrop", "[" + deep + R"(, "winpe-drivers-drop-zone"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = Call(c.path, c.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(res->body, refused);
  }
}

// Idle clients that never send, clients that keep their connection after a call, and open event
// streams each hold a connection; the window's next call is still answered at once.
TEST_F(UiServerTest, CallsGetThroughWhileManyConnectionsStayOpen) {
  std::vector<std::unique_ptr<testing::RawConnection>> held;
  // 100 connections that never send a byte.
  for (int i = 0; i < 100; ++i) {
    held.push_back(std::make_unique<testing::RawConnection>(server_->port()));
    ASSERT_TRUE(held.back()->connected());
  }
  // 200 connections that each make one call and then stay open.
  for (int i = 0; i < 200; ++i) {
    auto& kept = held.emplace_back(std::make_unique<testing::RawConnection>(server_->port()));
    ASSERT_TRUE(kept->Send(RawCall("Echo", R"(["x", 1])")));
    ASSERT_TRUE(kept->ReadUntil(R"({"result":"x"})").starts_with("HTTP/1.1 200")) << i;
  }
  // 70 open event streams, each confirmed by its greeting. Together with the others, this test
  // holds 370 connections.
  for (int i = 0; i < 70; ++i) {
    auto& stream = held.emplace_back(std::make_unique<testing::RawConnection>(server_->port()));
    ASSERT_TRUE(stream->Send(RawEventStream()));
    ASSERT_NE(stream->ReadUntil("event: hello").find("event: hello"), std::string::npos) << i;
  }

  // Far below the half minute the calls used to wait for a free thread.
  httplib::Client client("127.0.0.1", server_->port());
  // Three-second limits make a blocked server fail the test quickly instead of hanging it.
  client.set_connection_timeout(3);
  client.set_read_timeout(3);
  auto res = client.Post("/api/call/Echo", {{"Authorization", "Bearer secret-token"}},
                         R"(["through", 1])", "application/json");
  // If no answer arrived, the message shows the transport error instead.
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->body, R"({"result":"through"})");
}

// A stream beyond the limit ends the oldest one, so a page that reconnects always gets events.
TEST_F(UiServerTest, ANewEventStreamBeyondTheLimitEndsTheOldest) {
  // Restarts the server with room for only two event streams.
  server_->Stop();
  UiServerOptions options{"127.0.0.1", 0, "secret-token"};
  options.maxEventStreams = 2;
  server_ = std::make_unique<UiServer>(app_, bus_, methods_, shellCalls_, options, kBundle);
  ASSERT_TRUE(server_->Start());
  std::vector<std::unique_ptr<testing::RawConnection>> streams;
  for (int i = 0; i < 3; ++i) {
    auto& stream = streams.emplace_back(std::make_unique<testing::RawConnection>(server_->port()));
    ASSERT_TRUE(stream->Send(RawEventStream()));
    ASSERT_NE(stream->ReadUntil("event: hello").find("event: hello"), std::string::npos) << i;
  }
  // The third stream closes the first, and the other two still receive the next event.
  EXPECT_TRUE(streams[0]->ClosedByPeer());
  EmitEvent(&app_, "delete-iso:log", {{"line", "still here"}});
  for (int i = 1; i < 3; ++i) {
    EXPECT_NE(streams[i]->ReadUntil("still here").find("still here"), std::string::npos) << i;
  }
}

// An error names at most the start of what the caller sent, however much that was.
TEST_F(UiServerTest, ErrorsShowOnlyTheStartOfLongInput) {
  // A 1 MiB name (1 << 20 bytes) passed as the only argument.
  const std::string name(1 << 20, 'n');
  for (const char* method : {"DeleteTemplate", "GetScript"}) {
    SCOPED_TRACE(method);
    auto res = Call(std::string("/api/call/") + method, Json::array({name}).dump());
    ASSERT_TRUE(res);
    std::string error = Json::parse(res->body).value("error", "");
    // An ellipsis followed by " (" marks where the quoted input was cut, and the whole error stays
    // under 5000 bytes. Only the first 300 characters are printed on failure.
    EXPECT_NE(error.find("\u2026 ("), std::string::npos) << error.substr(0, 300);
    EXPECT_LT(error.size(), 5000u);
  }
}

TEST_F(UiServerTest, ChatExportWritesOnlyWhereAndWhatTheCallerMeant) {
  // A chat titled "Exported" with no messages, so its Markdown is just the heading.
  Result<AgentChat> chat = CreateAgentChat(app_, "Exported");
  ASSERT_TRUE(chat) << chat.error().message();
  testing::TempDir dir;
  // A file that already exists; a refused export must leave it as it was.
  const fs::path kept = dir.path() / "kept.md";
  ASSERT_TRUE(platform::WriteFile(kept, "the user's own file"));
  // `overwrite` null: left out.
  auto exportTo = [&](const std::string& destination, const Json& overwrite = nullptr) {
    Json args = Json::array({chat->id, destination});
    if (!overwrite.is_null()) args.push_back(overwrite);
    auto res = Call("/api/call/ExportAgentChatAsMarkdown", args.dump());
    return res ? Json::parse(res->body) : Json();
  };

  struct Refusal {
    const char* name;
    std::string path;
    std::string error;
  };
  // A relative path, a path with a NUL byte inside it, and an existing file without `overwrite`
  // are each refused with their own message.
  const Refusal refusals[] = {
      {"relative", "chat.md",
       R"(failed to write exported chat: destination "chat.md" is not an absolute path)"},
      {"cut at a NUL", kept.string() + std::string(1, '\0') + ".md",
       "failed to write exported chat: destination path contains a NUL byte"},
      {"existing file", kept.string(),
       "failed to write exported chat: " + Quote(kept.string()) + " already exists"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(exportTo(r.path), (Json{{"error", r.error}}));
  }
  // The refused relative path did not create a file in the working folder.
  EXPECT_FALSE(fs::exists(fs::current_path() / "chat.md"));
  EXPECT_EQ(platform::ReadFile(kept).value_or(""), "the user's own file");

  // With `overwrite` set to true, the existing file is replaced; a new path needs no flag.
  EXPECT_EQ(exportTo(kept.string(), true), (Json{{"result", nullptr}}));
  const fs::path fresh = dir.path() / "fresh.md";
  EXPECT_EQ(exportTo(fresh.string()), (Json{{"result", nullptr}}));
  for (const fs::path& written : {kept, fresh}) {
    SCOPED_TRACE(written.string());
    EXPECT_EQ(platform::ReadFile(written).value_or(""), "# Exported\n\n");
    struct stat info {};
    ASSERT_EQ(stat(written.c_str(), &info), 0);
    // Both written files can be read and written by their owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  // No temporary file is left beside the exported one.
  EXPECT_TRUE(testing::TemporaryFilesOf(fresh).empty());
  // A string in place of the boolean flag is refused by the argument check, not treated as true.
  EXPECT_TRUE(exportTo(fresh.string(), "yes")["error"].get<std::string>().starts_with(
      "method ExportAgentChatAsMarkdown expects"));
}

}  // namespace
}  // namespace brevault

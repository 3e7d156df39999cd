// HTTPS through a proxy from the environment: the proxy's own answer to CONNECT must never be
// taken for the server's.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "support/connect_proxy.h"
#include "support/temp_dir.h"
#include "tls/loopback_https_server.h"

namespace brevault {
namespace {

// Sets (or with nullptr unsets) one environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  // The old value is copied into a std::string before setenv runs, because the pointer getenv
  // returns may not stay valid once the environment changes.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts back the value seen at construction, or unsets the variable if there was none. Locals are
  // destroyed in reverse order, so the four guards below unwind one after another.
  ~ScopedEnv() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Points at the caller's string, so that string must outlive the object; the test passes string
  // literals.
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(PlatformHttpThroughProxy, TheHeadHandedOverIsTheServersNotTheProxys) {
  testing::TempDir certDir;
  testing::LoopbackHttpsServer server(certDir.path());
  server.Put("icon.png", "image bytes");
  testing::ConnectProxy proxy;
  std::string proxyUrl = fmt::format("http://127.0.0.1:{}", proxy.port());
  ScopedEnv https("https_proxy", proxyUrl.c_str());
  ScopedEnv httpsUpper("HTTPS_PROXY", proxyUrl.c_str());
  ScopedEnv noProxy("no_proxy", nullptr);
  ScopedEnv noProxyUpper("NO_PROXY", nullptr);
  platform::HttpOptions options;
  // The server's certificate is self-signed, so the client can verify it only through this extra
  // CA file.
  options.extraCaFile = server.certFile().string();

  struct Case {
    std::string path;
    long status;
    std::string contentType;
    std::string body;
  } cases[] = {
      {"/files/missing.png", 404, "", ""},
      {"/files/icon.png", 200, "application/octet-stream", "image bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<platform::HttpResponseHead> heads;
    std::string body;
    platform::HttpStreamHandlers handlers;
    // Every head is collected rather than the last one kept. If the proxy's reply to CONNECT were
    // handed over as well, the count below would be two.
    handlers.onHead = [&](const platform::HttpResponseHead& head) {
      heads.push_back(head);
      return Ok();
    };
    handlers.onBody = [&](std::string_view data) {
      body += data;
      return Ok();
    };
    // A 404 still counts as success here: the stream reports the head and leaves judging the
    // status to the handlers.
    Status done = platform::HttpStream(server.Url(c.path), options, handlers);
    ASSERT_TRUE(done) << done.error().message();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].status, c.status);
    EXPECT_EQ(heads[0].contentType, c.contentType);
    EXPECT_EQ(body, c.body);
  }
  std::string target = server.Url("").substr(std::string("https://").size());
  EXPECT_EQ(proxy.TakeTargets(), (std::vector<std::string>{target, target}));

  // Unlike HttpStream, HttpGet turns a non-success status into an error.
  Result<std::string> missing = platform::HttpGet(server.Url("/files/missing.png"), options);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("unexpected HTTP status 404"), std::string::npos)
      << missing.error().message();
}

}  // namespace
}  // namespace brevault

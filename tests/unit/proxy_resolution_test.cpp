// The proxy decision for the assistant's requests: environment rules, the system settings through
// fake readers, and their order.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "platform/system_proxy_settings.h"
#include "proxy/agent_proxy.h"
#include "proxy/env_proxy.h"
#include "proxy/system_proxy.h"

namespace brevault {
namespace {

using platform::ProxyAnswer;
using platform::UserProxyConfig;

// Unset names come back as empty strings, so to the resolver an unset variable looks the same as
// an empty one.
EnvLookup Env(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const std::string& name) {
    auto found = values.find(name);
    return found == values.end() ? std::string() : found->second;
  };
}

// Turns the result into one comparable string: "error: " plus the message, "direct" when no proxy
// is chosen, or else the proxy URL.
std::string Decide(std::string_view url, const EnvLookup& env) {
  auto proxy = resolveAgentProxyURL(url, env);
  if (!proxy) return "error: " + proxy.error().message();
  return *proxy ? (*proxy)->String() : "direct";
}

// Replaces the system readers for one test and counts how often each is asked.
class ProxyResolutionTest : public ::testing::Test {
 protected:
  // The three readers return the user settings, the automatic answer for a URL, and the machine
  // default. Each reads fixture fields that a test sets before calling, and counts or records each
  // call.
  void SetUp() override {
    saved_ = platform::systemProxyReaders;
    platform::systemProxyReaders = {
        [this] {
          ++userReads_;
          return user_;
        },
        [this](const std::string& url, const std::string& configUrl, bool detect) {
          // The record holds the URL, the configuration URL and " detect" when detection is asked
          // for, so tests can check exactly what was sent.
          autoQueries_.push_back(url + " " + configUrl + (detect ? " detect" : ""));
          return autoAnswer_;
        },
        [this] {
          ++defaultReads_;
          return default_;
        },
    };
  }
  // Restoring here also undoes a test that replaced a single reader directly.
  void TearDown() override { platform::systemProxyReaders = saved_; }

  platform::SystemProxyReaders saved_;
  // An empty optional makes its reader report that nothing is configured.
  std::optional<UserProxyConfig> user_;
  std::optional<ProxyAnswer> autoAnswer_;
  std::optional<ProxyAnswer> default_;
  int userReads_ = 0;
  int defaultReads_ = 0;
  std::vector<std::string> autoQueries_;
};

TEST_F(ProxyResolutionTest, EnvironmentRules) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string_view url;
    std::string_view decision;
  };
  const Case cases[] = {
      {{{"HTTP_PROXY", "http://p:3128"}, {"HTTPS_PROXY", "http://p:3128"}},
       "https://localhost/x",
       "direct"},
      {{{"HTTPS_PROXY", "http://p:3128"}}, "https://LocalHost:8443/x", "direct"},
      {{{"HTTPS_PROXY", "http://p:3128"}}, "http://127.0.0.5/x", "direct"},
      {{{"HTTPS_PROXY", "http://p:3128"}}, "http://[::1]:99/x", "direct"},
      {{{"HTTPS_PROXY", "corp-proxy:8080"}}, "https://openrouter.ai/api", "http://corp-proxy:8080"},
      {{{"HTTPS_PROXY", " "}, {"https_proxy", "socks5://s:1080"}},
       "https://openrouter.ai/",
       "socks5://s:1080"},
      {{{"HTTP_PROXY", "http://p:3128"}}, "https://openrouter.ai/", "direct"},
      {{{"HTTP_PROXY", "http://p:3128"}}, "HTTP://openrouter.ai/", "http://p:3128"},
      {{{"HTTPS_PROXY", "http://p:3128"}}, "ftp://openrouter.ai/", "direct"},
      {{{"HTTPS_PROXY", "p:3128"}, {"NO_PROXY", ".ai"}}, "https://openrouter.ai/", "direct"},
      {{{"HTTPS_PROXY", "p:3128"}, {"NO_PROXY", " "}, {"no_proxy", "openrouter.ai"}},
       "https://openrouter.ai/",
       "direct"},
      {{{"HTTPS_PROXY", "p:bad"}},
       "https://openrouter.ai/",
       R"(error: parse "http://p:bad": invalid port ":bad" after host)"},
      {{{"HTTPS_PROXY", "p:3128"}}, "", "direct"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url));
    EXPECT_EQ(Decide(c.url, Env(c.env)), c.decision);
  }
  EXPECT_EQ(userReads_, 0) << "a set proxy variable decides without the system settings";
  EXPECT_EQ(defaultReads_, 0);
}

TEST(ProxyEnvNoProxy, Entries) {
  struct Case {
    std::string_view list;
    std::string_view host;
    bool match;
  };
  // A name matches itself and its subdomains but not a longer name that merely ends the same way,
  // and a port on the entry is ignored. CIDR ranges match only IP addresses, and a malformed
  // prefix matches nothing.
  const Case cases[] = {
      {".corp", "corp", true},
      {".corp", "a.corp", true},
      {"corp", "corp", true},
      {"corp", "a.corp", true},
      {"corp", "acorp", false},
      {"corp:8080", "a.corp", true},
      {"*", "anything", true},
      {"10.0.0.0/8", "10.1.2.3", true},
      {"10.0.0.0/8", "11.1.2.3", false},
      {"10.0.0.0/8", "10.0.0.0.example", false},
      {"10.0.0.0/x", "10.1.2.3", false},
      {"fd00::/8", "fd12::1", true},
      {"[::1]:80", "::1", true},
      {"a.corp, ,B.CORP", " b.corp ", true},
      {"", "corp", false},
      {"corp", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + std::string(c.host));
    EXPECT_EQ(matchesEnvNoProxy(c.list, c.host), c.match);
  }
}

TEST_F(ProxyResolutionTest, WithoutProxyVariablesTheSystemSettingsDecide) {
  user_ = UserProxyConfig{false, "", "http=p1:80;https=p2:443", "<local>;*.corp"};
  // NO_PROXY alone is not a proxy variable, so the system settings decide and the environment's
  // bypass is not applied: the manual https entry wins.
  EXPECT_EQ(Decide("https://openrouter.ai/api/v1", Env({{"NO_PROXY", "openrouter.ai"}})),
            "http://p2:443");
  // "*.corp" in the user bypass list sends build.corp direct, and <local> does the same for the
  // dotless intranet.
  EXPECT_EQ(Decide("https://build.corp/x", Env({})), "direct");
  EXPECT_EQ(Decide("https://intranet/x", Env({})), "direct");
  EXPECT_EQ(userReads_, 3) << "nothing is cached";
  EXPECT_TRUE(autoQueries_.empty());
}

TEST_F(ProxyResolutionTest, AutomaticConfigurationComesFirst) {
  user_ = UserProxyConfig{true, "http://wpad/proxy.pac", "manual:80", ""};
  // The automatic answer lists two proxies and the first is used. Its own bypass list, not the
  // user's, sends a.corp direct.
  autoAnswer_ = ProxyAnswer{platform::kProxyAccessNamed, "auto1:8080; auto2:8080", "*.corp"};
  EXPECT_EQ(Decide("https://openrouter.ai/api?q=1", Env({})), "http://auto1:8080");
  EXPECT_EQ(Decide("https://a.corp/", Env({})), "direct");
  ASSERT_EQ(autoQueries_.size(), 2u);
  // The whole URL, query string included, is sent along with the configuration URL and the
  // detection flag.
  EXPECT_EQ(autoQueries_[0], "https://openrouter.ai/api?q=1 http://wpad/proxy.pac detect");

  autoAnswer_ = ProxyAnswer{platform::kProxyAccessDirect, "ignored:1", ""};
  // A direct access type wins even when the answer still carries a proxy list.
  EXPECT_EQ(Decide("https://openrouter.ai/", Env({})), "direct");
}

TEST_F(ProxyResolutionTest, NothingDiscoverableFallsBackToTheManualList) {
  user_ = UserProxyConfig{true, "", "manual:3128", ""};
  // With detection on but no answer, an empty named list, or an access type the resolver does not
  // act on, the manual list decides. Because a manual list exists, the machine default is never
  // read.
  EXPECT_EQ(Decide("https://openrouter.ai/", Env({})), "http://manual:3128");
  autoAnswer_ = ProxyAnswer{platform::kProxyAccessNamed, "", ""};  // named but empty
  EXPECT_EQ(Decide("https://openrouter.ai/", Env({})), "http://manual:3128");
  autoAnswer_ = ProxyAnswer{7, "other:1", ""};  // an access type that gives no decision
  EXPECT_EQ(Decide("https://openrouter.ai/", Env({})), "http://manual:3128");
  EXPECT_EQ(defaultReads_, 0);
}

// An automatic configuration that does not answer in time counts as no answer; while it still
// hangs, later requests do not start another lookup.
TEST_F(ProxyResolutionTest, AnAutomaticLookupThatHangsIsGivenUp) {
  struct Hang {
    std::mutex mu;
    std::condition_variable changed;
    bool release = false;
    int lookups = 0;
  };
  // The blocked lookup may still be waiting on another thread when requests return, so its state
  // is held jointly through this shared pointer.
  auto hang = std::make_shared<Hang>();
  platform::systemProxyReaders.autoProxyForUrl = [hang](const std::string&, const std::string&,
                                                        bool) {
    std::unique_lock lock(hang->mu);
    ++hang->lookups;
    hang->changed.notify_all();
    hang->changed.wait(lock, [&] { return hang->release; });
    return std::optional<ProxyAnswer>(ProxyAnswer{platform::kProxyAccessNamed, "late:1", ""});
  };
  user_ = UserProxyConfig{true, "http://wpad/proxy.pac", "manual:3128", ""};
  Result<Url> url = ParseUrl("https://openrouter.ai/api/v1");
  ASSERT_TRUE(url);
  for (int request = 0; request < 2; ++request) {
    // Each request waits 20 ms for the automatic lookup and then uses the manual list.
    auto proxy = resolveWindowsSystemProxyURL(*url, std::chrono::milliseconds(20));
    ASSERT_TRUE(proxy && *proxy);
    EXPECT_EQ((*proxy)->String(), "http://manual:3128");
  }
  std::unique_lock lock(hang->mu);
  // The lookup runs elsewhere, so the test waits until it has started; a count of 1 shows the
  // second request did not start another.
  hang->changed.wait(lock, [&] { return hang->lookups > 0; });
  EXPECT_EQ(hang->lookups, 1);
  // Releasing the lookup lets it return so its thread can finish.
  hang->release = true;
  hang->changed.notify_all();
}

TEST_F(ProxyResolutionTest, MachineDefaultIsTheLastSource) {
  // With no user settings, and again with settings whose manual list is empty, the machine default
  // applies along with its bypass list. A direct default, or no default at all, means direct.
  default_ = ProxyAnswer{platform::kProxyAccessNamed, "machine:8080", "openrouter.ai"};
  // No user settings at all, then user settings with an empty manual list.
  EXPECT_EQ(Decide("https://example.com/", Env({})), "http://machine:8080");
  user_ = UserProxyConfig{};
  EXPECT_EQ(Decide("https://example.com/", Env({})), "http://machine:8080");
  EXPECT_EQ(Decide("https://openrouter.ai/", Env({})), "direct");
  default_ = ProxyAnswer{platform::kProxyAccessDirect, "machine:8080", ""};
  EXPECT_EQ(Decide("https://example.com/", Env({})), "direct");
  default_.reset();
  EXPECT_EQ(Decide("https://example.com/", Env({})), "direct");
}

TEST_F(ProxyResolutionTest, SystemProxyValueThatIsNoUrlFailsTheRequest) {
  user_ = UserProxyConfig{false, "", "https=p:x", ""};
  // A system entry that cannot be parsed fails the request instead of falling back to a later
  // source.
  EXPECT_EQ(Decide("https://openrouter.ai/", Env({})),
            R"(error: parse "http://p:x": invalid port ":x" after host)");
}

}  // namespace
}  // namespace brevault

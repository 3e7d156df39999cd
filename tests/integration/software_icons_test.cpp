// Icon discovery over real HTTP. Requests may only reach public addresses, so the tests that
// fetch run inside a private network namespace whose loopback interface also carries a public
// test address (scripts/with-test-network.sh): host names are mapped to it by the resolver
// override and the safe-address rule stays as it is. Without that namespace they skip; the tests
// of refusals run anywhere.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "common/crypto.h"
#include "platform/data_home.h"
#include "platform/http_client.h"
#include "software/app_icon_network.h"
#include "software/app_icons.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestHttpServer;

// The eight-byte PNG signature followed by text, enough to be recognised as PNG by its bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "small image";

// The form in which GetAppIcon returns a PNG icon.
std::string PngDataUrl(const std::string& bytes) {
  return "data:image/png;base64," + Base64Encode(bytes);
}

// A missing file reads as an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh cache home and no resolver overrides around each test.
class IconTest : public ::testing::Test {
 protected:
  // The icon cache folder is placed under this temporary cache home.
  void SetUp() override { platform::SetCacheHomeForTesting(cacheHome_.path().string()); }
  void TearDown() override {
    SetIconResolveOverridesForTesting({});
    platform::SetCacheHomeForTesting("");
  }
  // A file recording that a key has no icon; it holds "notfound".
  fs::path Marker(const std::string& key) { return appIconCacheFolder() / (key + ".notfound"); }

  TempDir cacheHome_;
  // Each App keeps its own memory cache, so a new App sees only what is on disk.
  App app_;
};

// --- refusals: no request may reach a loopback or private address -----------------------------

class SoftwareIconsRefusal : public IconTest {
 protected:
  void SetUp() override {
    IconTest::SetUp();
    // Every path answers with an image, so any request that got through would show up in
    // TakeRequests.
    loopback_.server().Get("/.*", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kPng, "image/png");
    });
    loopback_.Start();
  }
  TestHttpServer loopback_;
};

TEST_F(SoftwareIconsRefusal, AddressLiteralsAndNamesOfPrivateAddressesEndWithTheMarker) {
  // An override has the form host:port:address; here it maps site.test to loopback.
  SetIconResolveOverridesForTesting({fmt::format("site.test:{}:127.0.0.1", loopback_.port())});
  // An address literal for loopback, one for a private network, and a name that resolves to
  // loopback; all must be refused.
  const std::string sites[] = {
      fmt::format("http://127.0.0.1:{}/", loopback_.port()),
      "http://10.1.2.3/",
      fmt::format("http://site.test:{}/", loopback_.port()),
  };
  int n = 0;
  for (const std::string& site : sites) {
    std::string id = fmt::format("Contoso.Tool{}", n++);
    EXPECT_EQ(GetAppIcon(app_, id, site), "") << site;
    EXPECT_EQ(ReadAll(Marker(id)), "notfound") << site;
  }
  // None of them reached the server.
  EXPECT_TRUE(loopback_.TakeRequests().empty());
}

TEST_F(SoftwareIconsRefusal, TheDialerNamesAHostThatResolvesOnlyToUnsafeAddresses) {
  SetIconResolveOverridesForTesting({fmt::format("site.test:{}:127.0.0.1", loopback_.port())});
  Result<IconHttpResponse> refused =
      IconHttpGet(fmt::format("http://site.test:{}/", loopback_.port()), {}, 100);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("host site.test resolves only to unsafe addresses"),
            std::string::npos)
      << refused.error().message();
  EXPECT_TRUE(loopback_.TakeRequests().empty());
}

TEST_F(SoftwareIconsRefusal, ASiteThatIsNotHttpGivesNoIconAndNoMarker) {
  EXPECT_EQ(GetAppIcon(app_, "", "https://example.com/"), "");
  // Each case uses the same id, so the memory cache is cleared between them so every site is
  // really tried.
  for (const char* site : {"", "ftp://example.com/", "not a url"}) {
    EXPECT_EQ(GetAppIcon(app_, "Contoso.Ftp", site), "") << site;
    app_.software.appIconCache.clear();
  }
  // Sites that are not HTTP leave no marker.
  EXPECT_FALSE(fs::exists(Marker("Contoso.Ftp")));
}

TEST_F(SoftwareIconsRefusal, FreshDiskEntriesAnswerWithoutTheNetwork) {
  WriteAll(appIconCacheFolder() / "Contoso.Cached.png", kPng);
  // A fresh icon on disk is answered even though the site's address would be refused.
  EXPECT_EQ(GetAppIcon(app_, "Contoso.Cached", "http://10.9.9.9/"), PngDataUrl(kPng));
  WriteAll(Marker("Contoso.Missing"), "notfound");
  WriteAll(appIconCacheFolder() / "Contoso.Missing.png", kPng);  // the marker wins
  EXPECT_EQ(GetAppIcon(app_, "Contoso.Missing", "http://10.9.9.9/"), "");
}

// --- fetching from a public address in the test network -------------------------------------

const char* PublicAddress() { return std::getenv("BREVAULT_TEST_PUBLIC_ADDRESS"); }

class SoftwareIconsPublic : public IconTest {
 protected:
  void SetUp() override {
    // The test skips before the base SetUp when no public test address is set.
    if (!PublicAddress()) GTEST_SKIP() << "needs scripts/with-test-network.sh";
    IconTest::SetUp();
    // The server binds to the public test address, which the address rule allows.
    site_ = std::make_unique<TestHttpServer>(PublicAddress());
    ASSERT_GT(site_->port(), 0);
    // Both names map to the same server, so pages can name a second host.
    SetIconResolveOverridesForTesting({
        fmt::format("site.test:{}:{}", site_->port(), PublicAddress()),
        fmt::format("cdn.test:{}:{}", site_->port(), PublicAddress()),
    });
  }
  // Body and type are copied into the handler.
  void Serve(const std::string& path, std::string body, std::string type, int status = 200) {
    site_->server().Get(path, [=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, type);
    });
  }
  std::string Site(const std::string& path = "/") {
    return fmt::format("http://site.test:{}{}", site_->port(), path);
  }
  std::string Cdn(const std::string& path) {
    return fmt::format("http://cdn.test:{}{}", site_->port(), path);
  }
  std::unique_ptr<TestHttpServer> site_;
};

TEST_F(SoftwareIconsPublic, CandidatesAreTriedBestFirstAndAMissingIconIsRememberedUntilCleared) {
  Serve("/", R"(<html><head>
      <link rel="icon" sizes="32x32" href="/icon-32.png">
      <link rel="apple-touch-icon" sizes="180x180" href="touch-180.png">
      <meta name="msapplication-TileImage" content="/tile.png">
      </head></html>)",
        "text/html");
  std::atomic<bool> haveFavicon = false;
  site_->server().Get("/favicon.ico", [&](const httplib::Request&, httplib::Response& res) {
    if (haveFavicon)
      res.set_content(kPng, "image/png");
    else
      res.status = 404;
  });
  site_->Start();

  EXPECT_EQ(GetAppIcon(app_, "Contoso.Tool", Site()), "");
  // The order of requests is the order of preference: the declared 180x180 touch icon, the tile,
  // the 32x32 icon, then the fixed paths /favicon.ico and /apple-touch-icon.png. All of them
  // answered 404.
  EXPECT_EQ(site_->TakeRequests(),
            (std::vector<std::string>{"/", "/touch-180.png", "/tile.png", "/icon-32.png",
                                      "/favicon.ico", "/apple-touch-icon.png"}));
  EXPECT_EQ(ReadAll(Marker("Contoso.Tool")), "notfound");

  // A new App has no memory cache, so only the marker on disk stops the requests.
  App restarted;  // the marker outlives the process
  EXPECT_EQ(GetAppIcon(restarted, "Contoso.Tool", Site()), "");
  EXPECT_TRUE(site_->TakeRequests().empty());

  haveFavicon = true;
  ASSERT_TRUE(ClearAppIconCache(restarted));
  // Clearing removes the whole folder, markers included.
  EXPECT_FALSE(fs::exists(appIconCacheFolder()));
  EXPECT_EQ(GetAppIcon(restarted, "Contoso.Tool", Site()), PngDataUrl(kPng));
  EXPECT_EQ(ReadAll(appIconCacheFolder() / "Contoso.Tool.png"), kPng);
}

TEST_F(SoftwareIconsPublic, AnErrorPageIsSkippedAndSniffingBeatsTheContentType) {
  // Leading whitespace and a text/plain type: the bytes still identify SVG.
  const std::string svg = "\n  <svg xmlns=\"http://www.w3.org/2000/svg\"></svg>\n";
  Serve("/",
        fmt::format(R"(<link rel=icon href="/missing.png"><link rel=icon href="{}">)",
                    Cdn("/logo.svg")),
        "text/html");
  // An HTML page sent with status 200 is not taken as an icon, so the next candidate is tried.
  Serve("/missing.png", "<html>Not found</html>", "text/html");
  Serve("/logo.svg", svg, "text/plain");
  site_->Start();

  std::string expected = "data:image/svg+xml;base64," + Base64Encode(svg);
  EXPECT_EQ(GetAppIcon(app_, "Contoso.Svg", Site()), expected);
  // The cached file takes the detected type's extension.
  EXPECT_EQ(ReadAll(appIconCacheFolder() / "Contoso.Svg.svg"), svg);
  site_->TakeRequests();
  App restarted;
  EXPECT_EQ(GetAppIcon(restarted, "Contoso.Svg", Site()), expected);
  EXPECT_TRUE(site_->TakeRequests().empty());
}

TEST_F(SoftwareIconsPublic, IconSizeLimitAndContentTypeFallback) {
  // Exactly 524288 bytes is accepted, and one more byte is refused. The octet-stream type does not
  // matter, because the bytes are PNG.
  const std::string atLimit = kPng + std::string(524288 - kPng.size(), 'x');
  Serve("/limit/", R"(<link rel=icon href="/limit.png">)", "text/html");
  Serve("/limit.png", atLimit, "application/octet-stream");
  Serve("/over/", R"(<link rel=icon href="/over.png">)", "text/html");
  Serve("/over.png", atLimit + "x", "image/png");
  Serve("/typed/", R"(<link rel=icon href="/typed">)", "text/html");
  // Bytes no type can be detected from fall back to the declared type, without its parameter.
  Serve("/typed", "GIF-less bytes", "image/gif; charset=binary");
  site_->Start();

  EXPECT_EQ(GetAppIcon(app_, "Contoso.Limit", Site("/limit/")), PngDataUrl(atLimit));
  EXPECT_EQ(GetAppIcon(app_, "Contoso.Over", Site("/over/")), "");
  EXPECT_EQ(GetAppIcon(app_, "Contoso.Typed", Site("/typed/")),
            "data:image/gif;base64," + Base64Encode("GIF-less bytes"));
}

TEST_F(SoftwareIconsPublic, RedirectsAreFollowedFourTimesAndOnlyToSafeTargets) {
  // /hop/N redirects to /hop/N−1 and /hop/0 is the image, so /hop/4 takes four redirects and
  // /hop/5 takes five.
  site_->server().Get(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    int left = std::stoi(req.matches[1]);
    if (left == 0) return res.set_content(kPng, "image/png");
    // Alternate hosts, each name mapped to the public test address.
    std::string next = fmt::format("/hop/{}", left - 1);
    // Odd counts go to cdn.test and even counts to site.test.
    res.set_redirect(left % 2 ? Cdn(next) : Site(next));
  });
  Serve("/four/", R"(<link rel=icon href="/hop/4">)", "text/html");
  Serve("/five/", R"(<link rel=icon href="/hop/5">)", "text/html");
  Serve("/private/", R"(<link rel=icon href="/to-private">)", "text/html");
  site_->server().Get("/to-private", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://192.168.1.20/icon.png");
  });
  site_->Start();

  EXPECT_EQ(GetAppIcon(app_, "Contoso.Four", Site("/four/")), PngDataUrl(kPng));
  site_->TakeRequests();
  EXPECT_EQ(GetAppIcon(app_, "Contoso.Five", Site("/five/")), "");
  std::vector<std::string> five = site_->TakeRequests();
  // Five redirects are too many, so /hop/0 is never requested.
  EXPECT_EQ(std::count(five.begin(), five.end(), "/hop/0"), 0);
  EXPECT_EQ(GetAppIcon(app_, "Contoso.Private", Site("/private/")), "");
  // A redirect to a private address ends with the marker.
  EXPECT_TRUE(fs::exists(Marker("Contoso.Private")));
}

// A port of `address` where nothing listens: connections to it are refused at once.
int UnusedPort(const char* address) {
  int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A zero port lets bind pick a free one, which getsockname reads back; after close nothing
  // listens on it.
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  inet_pton(AF_INET, address, &bound.sin_addr);
  socklen_t length = sizeof bound;
  bind(probe, reinterpret_cast<sockaddr*>(&bound), length);
  getsockname(probe, reinterpret_cast<sockaddr*>(&bound), &length);
  close(probe);
  return ntohs(bound.sin_port);
}

TEST_F(SoftwareIconsPublic, ASiteThatGaveNoAnswerIsNotRememberedAsHavingNoIcon) {
  int downPort = UnusedPort(PublicAddress());
  // These overrides replace the fixture's, adding down.test on the closed port.
  SetIconResolveOverridesForTesting({
      fmt::format("site.test:{}:{}", site_->port(), PublicAddress()),
      fmt::format("down.test:{}:{}", downPort, PublicAddress()),
  });
  Serve("/", fmt::format(R"(<link rel=icon href="http://down.test:{}/icon.png">)", downPort),
        "text/html");
  std::atomic<bool> haveFavicon = false;
  site_->server().Get("/favicon.ico", [&](const httplib::Request&, httplib::Response& res) {
    if (haveFavicon)
      res.set_content(kPng, "image/png");
    else
      res.status = 404;
  });
  site_->Start();

  struct Case {
    std::string id;
    std::string site;
  } cases[] = {
      {"Contoso.Down", fmt::format("http://down.test:{}/", downPort)},  // connection refused
      {"Contoso.Unknown", "http://nowhere.invalid/"},                   // no such name
      {"Contoso.DeadCdn", Site()},  // the page answers, its icon's host does not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    EXPECT_EQ(GetAppIcon(app_, c.id, c.site), "");
    // Network failures leave no marker, so the site is tried again later.
    EXPECT_FALSE(fs::exists(Marker(c.id)));
  }
  // Only the DeadCdn case reached the site: the page, then the fixed paths after its icon's host
  // refused the connection.
  EXPECT_EQ(site_->TakeRequests(),
            (std::vector<std::string>{"/", "/favicon.ico", "/apple-touch-icon.png"}));
  // The same App does not try again at once.
  EXPECT_EQ(GetAppIcon(app_, "Contoso.DeadCdn", Site()), "");  // not again at once
  EXPECT_TRUE(site_->TakeRequests().empty());

  haveFavicon = true;
  // A new App has no memory of the failure and no marker, so it fetches again.
  App restarted;
  EXPECT_EQ(GetAppIcon(restarted, "Contoso.DeadCdn", Site()), PngDataUrl(kPng));
}

TEST_F(SoftwareIconsPublic, AnIconOlderThanSevenDaysIsFetchedAgain) {
  const std::string newer = kPng + "newer";
  Serve("/", "<html></html>", "text/html");
  Serve("/favicon.ico", newer, "image/png");
  site_->Start();
  fs::path old = appIconCacheFolder() / "Contoso.Old.png";
  WriteAll(old, kPng);
  // One hour past seven days makes the icon stale, so it is fetched and the file is rewritten.
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(24 * 7 + 1));

  EXPECT_EQ(GetAppIcon(app_, "Contoso.Old", Site()), PngDataUrl(newer));
  EXPECT_EQ(ReadAll(old), newer);
}

}  // namespace
}  // namespace brevault

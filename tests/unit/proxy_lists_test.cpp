/*
 * Table tests for three helpers: choosing a proxy from a Windows proxy list for a URL scheme,
 * matching a host against a proxy bypass list, and matching with '*' wildcards. An empty optional
 * from the list parser means connect directly. A failed result means an entry could not be turned
 * into a URL.
 */
#include <gtest/gtest.h>

#include "proxy/proxy_lists.h"

namespace brevault {
namespace {

TEST(ProxyLists, ProxyListChoosesForTheScheme) {
  struct Case {
    std::string_view list;
    std::string_view scheme;
    std::string_view proxy;  // empty: direct
  };
  // Rules shown by these rows: scheme keys match case-insensitively, an entry without a key serves
  // any scheme, and the first usable entry wins, so DIRECT first means direct. Only the key
  // "socks" becomes a socks5 URL, while "socks5=" is skipped. Blank values are skipped, and an
  // entry's own URL scheme is kept.
  const Case cases[] = {
      {"http=p1:80;https=p2:443", "https", "http://p2:443"},
      {"http=p1:80;https=p2:443", "http", "http://p1:80"},
      {"HTTPS=p2:443", "https", "http://p2:443"},
      {"DIRECT;p1:80", "https", ""},
      {"p1:80;DIRECT", "https", "http://p1:80"},
      {"direct", "http", ""},
      {"socks=s1:1080", "https", "socks5://s1:1080"},
      {"socks5=s1:1080;g:3128", "https", "http://g:3128"},
      {"socks=s1:1080;https=p2:443", "https", "http://p2:443"},
      {"  p1:80  p2:80 ", "http", "http://p1:80"},
      {"ftp=f:21", "http", ""},
      {"https= ;g:8080", "https", "http://g:8080"},
      {"https://secure:443", "http", "https://secure:443"},
      {"\t\r\n;", "http", ""},
      {"", "http", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " for " + std::string(c.scheme));
    auto proxy = parseWindowsProxyList(c.list, c.scheme);
    ASSERT_TRUE(proxy) << proxy.error().message();
    // A null proxy becomes the empty string so that it compares equal to the rows that expect
    // direct.
    EXPECT_EQ(*proxy ? (*proxy)->String() : "", c.proxy);
  }
}

TEST(ProxyLists, ProxyListValueThatIsNoUrlFailsTheRequest) {
  auto proxy = parseWindowsProxyList("p1:port", "http");
  ASSERT_FALSE(proxy);
  EXPECT_EQ(proxy.error().message(), R"(parse "http://p1:port": invalid port ":port" after host)");
}

TEST(ProxyLists, BypassList) {
  struct Case {
    std::string_view list;
    std::string_view host;
    bool bypass;
  };
  // <local> matches only names without a dot. "*.corp" needs at least one label before ".corp",
  // while ".corp" also matches corp itself. Scheme, port and path on an entry are ignored,
  // matching is case-insensitive, the host is trimmed, and entries split on commas and semicolons.
  const Case cases[] = {
      {"<local>", "intranet", true},
      {"<local>", "intranet.corp", false},
      {"*.corp", "a.b.corp", true},
      {"*.corp", "corp", false},
      {".corp", "corp", true},
      {".corp", "x.corp", true},
      {".corp", "xcorp", false},
      {"http://build.corp:8080/path", "build.corp", true},
      {"build.corp:8080", "BUILD.corp", true},
      {"[::1]:80", "::1", false},
      {"10.*", "10.1.2.3", true},
      {"a.corp, b.corp;c.corp", " C.Corp ", true},
      {"a.corp", "b.corp", false},
      {"", "a", false},
      {"a", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + std::string(c.host));
    EXPECT_EQ(matchesWindowsProxyBypass(c.list, c.host), c.bypass);
  }
}

TEST(ProxyLists, SimpleWildcard) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    bool match;
  };
  // '*' matches any run of characters, including none. "ab*bc" fails on "abc" because the two
  // literal parts cannot overlap, and "a*b*b*c" needs a separate b for each literal.
  const Case cases[] = {
      {"abc", "abc", true},      {"abc", "abcd", false},    {"*", "", true},
      {"*", "a.b", true},        {"a*", "a", true},         {"*c", "abc", true},
      {"a*c", "ac", true},       {"a*c", "a.b.c", true},    {"ab*bc", "abc", false},
      {"a*b*c", "axbyc", true},  {"a*b*c", "axcyb", false}, {"a*bb*c", "abbc", true},
      {"a*b*b*c", "abbc", true}, {"a*b*b*c", "abc", false}, {"*.corp*", "x.corp.net", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.text));
    EXPECT_EQ(matchSimpleWildcard(c.pattern, c.text), c.match);
  }
}

}  // namespace
}  // namespace brevault

/*
 * Checks the URL helpers. ParseUrl splits text into scheme, userinfo, host, port, path, raw query
 * and fragment, and String() joins them back so a second parse gives the same parts. Parse errors
 * carry a message quoting the input. ResolveReference applies a reference to a base URL, and
 * QueryEscape escapes every byte except unreserved characters.
 */
#include <gtest/gtest.h>

#include "common/url.h"

namespace brevault {
namespace {

TEST(CommonUrl, SplitsEveryPart) {
  // The scheme is lowercased but the host keeps its case.
  auto url = ParseUrl("HTTPS://user:pw@Example.com:8443/api/v1/chat?x=1&y=%20#top");
  ASSERT_TRUE(url) << url.error().message();
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->userinfo, "user:pw");
  EXPECT_EQ(url->host, "Example.com");
  EXPECT_EQ(url->port, "8443");
  EXPECT_EQ(url->path, "/api/v1/chat");
  EXPECT_EQ(url->rawQuery, "x=1&y=%20");
  EXPECT_EQ(url->fragment, "top");
  EXPECT_EQ(url->String(), "https://user:pw@Example.com:8443/api/v1/chat?x=1&y=%20#top");
}

// The host field keeps the IPv6 brackets; Hostname() strips them and HostPort() keeps them beside
// the port.
TEST(CommonUrl, IPv6HostsKeepBracketsUntilAskedForTheName) {
  auto url = ParseUrl("http://[::1]:8080");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "[::1]");
  EXPECT_EQ(url->Hostname(), "::1");
  EXPECT_EQ(url->HostPort(), "[::1]:8080");
}

// A host may hold a colon when the port after it is empty; the printed text must keep that
// empty port, or it reads back as another host and port.
TEST(CommonUrl, PrintedAddressesReadBackAsTheyWere) {
  // In "a:b:" the host is "a:b" with an empty port; printing must keep the trailing colon so a
  // reparse does not take "b" as the port.
  for (std::string_view text : {"http://a:b:", "http://u@a:b:/p", "http://a:b:80/"}) {
    SCOPED_TRACE(text);
    auto url = ParseUrl(text);
    ASSERT_TRUE(url) << url.error().message();
    auto again = ParseUrl(url->String());
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->host, url->host);
    EXPECT_EQ(again->port, url->port);
    EXPECT_EQ(again->String(), url->String());
  }
}

TEST(CommonUrl, RefusesWhatCannotBeAnAddress) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"http://p1:abc", R"(parse "http://p1:abc": invalid port ":abc" after host)"},
      {"http://[::1", R"(parse "http://[::1": missing ']' in host)"},
      {"http://a b:80", R"(parse "http://a b:80": invalid character " " in host name)"},
      {"://x", R"(parse "://x": missing protocol scheme)"},
      {"http://x\n", R"(parse "http://x\n": net/url: invalid control character in URL)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = ParseUrl(c.text);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error().message(), c.message);
  }
}

// A relative path replaces the base's last segment, so "img/icon.png" becomes "/app/img/icon.png".
// Dot segments are removed, and ".." past the root stops at "/". A query-only reference keeps the
// base path, and a fragment-only reference also keeps the base query. A reference with its own
// scheme is returned as is. Raw spaces and non-ASCII bytes are percent-escaped, but existing
// escapes are not escaped again.
TEST(CommonUrl, ResolvesReferencesAgainstABase) {
  struct Case {
    std::string_view reference;
    std::string_view resolved;
  };
  const Case cases[] = {
      {"/favicon.png", "https://example.com/favicon.png"},
      {"img/icon.png", "https://example.com/app/img/icon.png"},
      {"./img/../icon.png", "https://example.com/app/icon.png"},
      {"../up.png", "https://example.com/up.png"},
      {"../../../above-root.png", "https://example.com/above-root.png"},
      {"//cdn.example.net/i.png", "https://cdn.example.net/i.png"},
      {"http://other.example.org/a/./b/../i.ico", "http://other.example.org/a/i.ico"},
      {"?v=2", "https://example.com/app/index.html?v=2"},
      {"#top", "https://example.com/app/index.html?q=1#top"},
      {"data:image/png;base64,AAAA", "data:image/png;base64,AAAA"},
      // Written raw in a page, sent escaped; an escape already there stays single.
      {"/my icon.png", "https://example.com/my%20icon.png"},
      {"/ic\xc3\xb4ne {1}.png?s=a b", "https://example.com/ic%C3%B4ne%20%7B1%7D.png?s=a%20b"},
      {"/already%20escaped.png", "https://example.com/already%20escaped.png"},
  };
  Url base = ParseUrl("https://example.com/app/index.html?q=1").value();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    Url reference = ParseUrl(c.reference).value();
    EXPECT_EQ(ResolveReference(base, reference).String(), c.resolved);
  }
  // A base with an empty path resolves a relative name against "/".
  Url bare = ParseUrl("https://example.com").value();
  EXPECT_EQ(ResolveReference(bare, ParseUrl("icon.png").value()).String(),
            "https://example.com/icon.png");
  // Origin() is the lowercased scheme, host and port, without path or query.
  EXPECT_EQ(ParseUrl("HTTP://Example.com:8080/a?b").value().Origin(), "http://Example.com:8080");
}

// Only letters, digits and - . _ ~ pass. A space becomes %20, not '+', and each UTF-8 byte is
// escaped in uppercase hex.
TEST(CommonUrl, QueryValuesKeepOnlyUnreservedCharacters) {
  EXPECT_EQ(QueryEscape("Office Setup"), "Office%20Setup");
  EXPECT_EQ(QueryEscape("a-b.c_d~e"), "a-b.c_d~e");
  EXPECT_EQ(QueryEscape("x&y=z/?#+%"), "x%26y%3Dz%2F%3F%23%2B%25");
  EXPECT_EQ(QueryEscape("\xc3\xa9"), "%C3%A9");
}

}  // namespace
}  // namespace brevault

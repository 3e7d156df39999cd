// The pure rules of icon discovery: cache keys, format recognition, page candidates and their
// order, and which addresses an icon request may reach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ip_address.h"
#include "software/app_icon_candidates.h"
#include "software/app_icon_format.h"
#include "software/app_icon_network.h"
#include "software/app_icons.h"
#include "software/html_start_tags.h"

namespace brevault {
namespace {

using namespace std::string_literals;

// Each character other than letters, dot, dash and underscore becomes one underscore. A character
// encoded in several bytes still yields just one, so "Caf", one such character, a dot and two more
// give "Caf_.__".
TEST(SoftwareAppIconRules, CacheKeyReplacesEveryOtherCharacterOnce) {
  EXPECT_EQ(appIconCacheKey("Contoso.Tool"), "Contoso.Tool");
  EXPECT_EQ(appIconCacheKey("Contoso Tool+"), "Contoso_Tool_");
  EXPECT_EQ(appIconCacheKey("a-b_c/d\\e"), "a-b_c_d_e");
  EXPECT_EQ(appIconCacheKey("Caf\xc3\xa9.\xe2\x82\xac\xf0\x9f\x98\x80"), "Caf_.__");
  EXPECT_EQ(appIconCacheKey(""), "");
}

// A binary signature counts only when complete, so a RIFF header cut short before its WEBP tag
// gives nothing. SVG is found only as lowercase "<svg" within the first 512 bytes, after leading
// white space is trimmed. The 520 spaces are stripped first, but a 517-byte comment pushes the tag
// out of that window.
TEST(SoftwareAppIconRules, SniffsFormatsFromTheFirstBytes) {
  struct Case {
    std::string bytes;
    std::optional<IconFormat> format;
  } cases[] = {
      {"\x89PNG\r\n\x1a\nrest"s, IconFormat::kPng},
      {"\xff\xd8\xff\xe0"s, IconFormat::kJpeg},
      {"GIF89a..."s, IconFormat::kGif},
      {"GIF87a"s, IconFormat::kGif},
      {"\x00\x00\x01\x00\x01\x00"s, IconFormat::kIco},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "s, IconFormat::kWebp},
      {"RIFF\x10\x00\x00\x00WEB"s, std::nullopt},
      {"  \n<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>"s, IconFormat::kSvg},
      {std::string(520, ' ') + "<svg/>", IconFormat::kSvg},          // white space is trimmed first
      {"<!--" + std::string(510, 'x') + "--><svg/>", std::nullopt},  // beyond 512 bytes
      {"<SVG/>"s, std::nullopt},
      {"<!doctype html><html>error</html>"s, std::nullopt},
      {""s, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sniffIconFormat(c.bytes), c.format) << c.bytes.substr(0, 40);
  }
}

// The type is matched in any case, after trimming and dropping any parameters after ';'. Both ICO
// types map to kIco, and a bare "image/" gives nothing.
TEST(SoftwareAppIconRules, FormatFromContentType) {
  EXPECT_EQ(iconFormatFromContentType("image/PNG; charset=binary"), IconFormat::kPng);
  EXPECT_EQ(iconFormatFromContentType("image/vnd.microsoft.icon"), IconFormat::kIco);
  EXPECT_EQ(iconFormatFromContentType("image/x-icon"), IconFormat::kIco);
  EXPECT_EQ(iconFormatFromContentType(" image/svg+xml "), IconFormat::kSvg);
  EXPECT_EQ(iconFormatFromContentType("image/webp"), IconFormat::kWebp);
  EXPECT_EQ(iconFormatFromContentType("text/plain"), std::nullopt);
  EXPECT_EQ(iconFormatFromContentType("image/"), std::nullopt);
  EXPECT_EQ(iconFormatFromContentType(""), std::nullopt);
  EXPECT_EQ(IconMimeType(IconFormat::kIco), "image/x-icon");
  EXPECT_EQ(IconFileExtension(IconFormat::kJpeg), ".jpg");
}

// Each WxH token adds its width, with x in either case. Unparsable tokens such as "any", "x16" or
// "ax12" are skipped, the largest width wins, and no valid token gives 0.
TEST(SoftwareAppIconRules, DimensionIsTheLargestDeclaredWidth) {
  EXPECT_EQ(parseIconDimension("16x16 32x32"), 32);
  EXPECT_EQ(parseIconDimension("any"), 0);
  EXPECT_EQ(parseIconDimension("  192X192\t48x48 "), 192);
  EXPECT_EQ(parseIconDimension("x16 ax12 64x64"), 64);
  EXPECT_EQ(parseIconDimension(""), 0);
}

std::vector<std::string> Hrefs(const std::vector<appIconCandidate>& candidates) {
  std::vector<std::string> hrefs;
  for (const appIconCandidate& c : candidates) hrefs.push_back(c.href);
  return hrefs;
}

// Touch icons, the precomposed variant included, come first, then the tile meta, then plain icons.
// Within a class larger sizes lead, so /late.png (96) precedes /both.png (64), /icon-32.png and
// the unsized /small.ico. Matching ignores case, and a rel naming both icon and apple-touch-icon
// ranks as a plain icon. Blank hrefs are dropped, and links in the body still count.
TEST(SoftwareAppIconRules, CandidatesAreRankedTouchThenTileThenIcon) {
  const char* page = R"(<!doctype html><html><head>
    <link rel="icon" sizes="32x32" href="/icon-32.png">
    <link rel="shortcut icon" href="/small.ico">
    <LINK REL="Apple-Touch-Icon" SIZES="180x180" HREF="/touch-180.png">
    <link rel="apple-touch-icon-precomposed" sizes="57x57" href="/touch-57.png"/>
    <meta name="msapplication-TileImage" content="/tile.png">
    <link rel="icon apple-touch-icon" sizes="64x64" href="/both.png">
    <link rel="stylesheet" href="/site.css">
    <link rel="icon" href="   ">
    <meta name="description" content="not an icon">
    </head><body><p>text <link rel=icon href=/late.png sizes=96x96></body></html>)";
  EXPECT_EQ(Hrefs(extractIconCandidates(page)),
            (std::vector<std::string>{"/touch-180.png", "/touch-57.png", "/tile.png", "/late.png",
                                      "/both.png", "/icon-32.png", "/small.ico"}));
}

// The last rel and href win, which turns the stylesheet link into an icon, and its character
// reference is decoded. The meta's last content is empty, so it gives no candidate, and markup
// inside a script is text.
TEST(SoftwareAppIconRules, TheLastOfADuplicatedAttributeCountsAndReferencesAreDecoded) {
  const char* page = R"(<link rel="stylesheet" href="/a.css" rel='icon' href=/b.png?x=1&amp;y=2 >)"
                     R"(<meta content="/first.png" name="msapplication-tileimage" content="">)"
                     R"(<script>document.write('<link rel="icon" href="/no.png">')</script>)";
  std::vector<appIconCandidate> candidates = extractIconCandidates(page);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].href, "/b.png?x=1&y=2");
  // Rank 2 is what a plain icon link gets.
  EXPECT_EQ(candidates[0].rank, 2);
}

// Any page costs bounded time and stack: deep nesting, a page beyond the scanned size and
// thousands of icon links.
TEST(SoftwareAppIconRules, HostilePagesAreScannedWithinBounds) {
  // A link after 100000 unclosed nesting levels is still found.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<div><b>";
  deep += R"(<link rel="icon" href="/deep.png">)";
  EXPECT_EQ(Hrefs(extractIconCandidates(deep)), std::vector<std::string>{"/deep.png"});

  // After 1 MiB of text, the link lies beyond the scanned prefix.
  std::string long_page = std::string(1 << 20, 'x') + R"(<link rel="icon" href="/late.png">)";
  EXPECT_TRUE(extractIconCandidates(long_page).empty());

  std::string many;
  // Of 5000 equally ranked, unsized links, only the first 32 in page order are kept.
  for (int i = 0; i < 5000; ++i) many += "<link rel=icon href=/" + std::to_string(i) + ".png>";
  std::vector<appIconCandidate> candidates = extractIconCandidates(many);
  ASSERT_EQ(candidates.size(), 32u);
  EXPECT_EQ(candidates.back().href, "/31.png");

  // A tag cut off by the end of input is not reported.
  std::string unclosed = R"(<link rel="icon" href="/ok.png"><link rel="icon" href="/cut.png)";
  EXPECT_EQ(Hrefs(extractIconCandidates(unclosed)), std::vector<std::string>{"/ok.png"});
}

// Tags inside comments and raw text are text, as a browser reads them.
TEST(SoftwareAppIconRules, StartTagsSkipCommentsAndRawText) {
  // Only start tags are reported, never doctypes, comments, end tags or processing instructions,
  // and names come lowercased while the tag text keeps its case. Style, title and script contents
  // are skipped up to an end tag matched in any case and allowing white space before '>'.
  // "</scrip" does not end the script, and a '>' inside quotes does not end a tag.
  const char* page = R"(<!DOCTYPE html><!-- <link rel=icon href=/comment.png> -->)"
                     R"(<STYLE>a{}</style ><Title><meta name=x></TITLE>)"
                     R"(<script>if (a<b) x='</scrip'</script><?xml x?>)"
                     R"(<a title="x > y" href='/a>'>text</a><br/><img src=x alt='>'>)";
  std::vector<std::string> seen;
  ForEachStartTag(page, [&](std::string_view name, std::string_view tag) {
    seen.push_back(std::string(name) + "|" + std::string(tag));
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"style|<STYLE>", "title|<Title>", "script|<script>",
                                            R"(a|<a title="x > y" href='/a>'>)", "br|<br/>",
                                            "img|<img src=x alt='>'>"}));
}

TEST(SoftwareAppIconRules, SafeAddresses) {
  struct Case {
    const char* address;
    bool safe;
  } cases[] = {
      {"93.184.216.34", true},
      {"198.51.100.7", true},
      {"172.32.0.1", true},
      {"2001:db8::1", true},
      {"127.0.0.1", false},
      {"127.9.9.9", false},
      {"10.1.2.3", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"192.168.1.1", false},
      {"169.254.169.254", false},
      {"224.0.0.251", false},
      {"239.1.2.3", false},
      {"0.0.0.0", false},
      {"::", false},
      {"::1", false},
      {"fc00::1", false},
      {"fdff::1", false},
      {"fe80::1", false},
      {"febf::1", false},
      {"ff02::1", false},
      {"ff0e::1", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:10.0.0.1", false},
      {"::ffff:93.184.216.34", true},
  };
  for (const Case& c : cases) {
    std::optional<platform::IpAddress> ip = platform::ParseIpAddress(c.address);
    ASSERT_TRUE(ip) << c.address;
    EXPECT_EQ(isSafeIconIp(*ip), c.safe) << c.address;
  }
}

// Only http and https pass, with the scheme in any case and with any port. A URL without a host, a
// relative path, a data URL or an empty string is refused. Bracketed IPv6 literals, mapped ones
// included, go through the address checks.
TEST(SoftwareAppIconRules, SafeTargetsAndRedirects) {
  struct Case {
    const char* url;
    bool safe;
  } cases[] = {
      {"https://example.com/icon.png", true},
      {"http://example.com:8080/", true},
      {"HTTPS://example.com", true},
      {"http://93.184.216.34/x", true},
      {"http://127.0.0.1/", false},
      {"http://10.1.2.3:80/", false},
      {"http://[::1]:8080/", false},
      {"http://[fe80::1]/", false},
      {"http://[::ffff:192.168.0.1]/", false},
      {"ftp://example.com/", false},
      {"data:image/png;base64,AAAA", false},
      {"http:///path", false},
      {"/relative.png", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSafeIconTargetUrl(c.url), c.safe) << c.url;

  // Hop 4 still passes and hop 5 is refused, while a private target is refused at hop 1 with a
  // different message.
  EXPECT_TRUE(checkIconRedirectTarget("https://cdn.example.com/a.png", 4));
  Status fifth = checkIconRedirectTarget("https://cdn.example.com/a.png", 5);
  ASSERT_FALSE(fifth);
  EXPECT_EQ(fifth.error().message(), "icon request follows too many redirects");
  Status privateHop = checkIconRedirectTarget("http://192.168.0.10/a.png", 1);
  ASSERT_FALSE(privateHop);
  EXPECT_EQ(privateHop.error().message(), "icon redirect target is not a safe public http(s) url");
}

}  // namespace
}  // namespace brevault

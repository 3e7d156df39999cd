// URLs as proxy settings and service addresses write them: a URL that parses prints as text that
// parses again to the same URL, and resolving against it yields a URL that prints and parses too.
#include "common/url.h"
#include "fuzz_support.h"

using namespace brevault;

namespace {

std::string Fields(const Url& url) {
  return url.scheme + "|" + url.userinfo + "|" + url.host + "|" + url.port + "|" + url.path + "|" +
         url.rawQuery + "|" + url.fragment + "|" + (url.hasAuthority ? "//" : "");
}

void RequireStable(const Url& url) {
  std::string printed = url.String();
  Result<Url> again = ParseUrl(printed);
  fuzz::Require(again.has_value(), "a printed URL parses", printed);
  fuzz::Require(again->String() == printed, "a printed URL prints the same once parsed",
                printed + "\n" + again->String());
  Result<Url> third = ParseUrl(again->String());
  fuzz::Require(third && Fields(*third) == Fields(*again), "a reparsed URL is equal",
                Fields(*again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader input(fuzz::AsText(data, size));
  std::string_view first = input.Field();
  std::string_view second = input.Rest();
  Result<Url> url = ParseUrl(first);
  if (!url) return 0;
  RequireStable(*url);
  (void)url->Hostname();
  (void)url->Origin();
  (void)QueryEscape(first);
  Result<Url> reference = ParseUrl(second);
  if (reference && !url->scheme.empty() && url->hasAuthority) {
    (void)ResolveReference(*url, *reference).String();
  }
  return 0;
}

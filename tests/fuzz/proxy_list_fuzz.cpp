// The proxy and bypass lists of the system settings: the proxy a list names is a URL that prints
// and parses again to itself; bypass matching and wildcards end on any list.
#include "common/url.h"
#include "fuzz_support.h"
#include "proxy/proxy_lists.h"

using namespace brevault;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader input(fuzz::AsText(data, size));
  std::string_view scheme = input.Field();
  std::string_view host = input.Field();
  std::string_view list = input.Rest();
  Result<std::optional<Url>> proxy = parseWindowsProxyList(list, scheme);
  if (proxy && *proxy) {
    std::string printed = (*proxy)->String();
    Result<Url> again = ParseUrl(printed);
    fuzz::Require(again && again->String() == printed, "the chosen proxy prints and parses",
                  printed);
  }
  (void)matchesWindowsProxyBypass(list, host);
  bool matched = matchSimpleWildcard(host, list);
  fuzz::Require(matchSimpleWildcard(std::string(list), list), "a name matches itself", list);
  (void)matched;
  return 0;
}

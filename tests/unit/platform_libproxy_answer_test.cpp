/*
 * Checks how LibproxyAnswer turns libproxy's list of proxy URLs into an access type and a proxy
 * list.
 */
#include <gtest/gtest.h>

#include "platform/linux/desktop_proxy.h"

namespace brevault::platform {
namespace {

TEST(PlatformLibproxyAnswer, ProxyUrlsBecomeAnAnswer) {
  struct Case {
    std::vector<std::string> proxies;
    std::optional<uint32_t> accessType;
    std::string list;
  };
  const Case cases[] = {
      {{"direct://"}, kProxyAccessDirect, ""},
      {{"http://p1:8080", "direct://"}, kProxyAccessNamed, "http://p1:8080;DIRECT"},
      {{"socks://s:1080"}, kProxyAccessNamed, "socks5://s:1080"},
      {{"ftp://f:21", "https://p2:443"}, kProxyAccessNamed, "https://p2:443"},
      {{"ftp://f:21"}, std::nullopt, ""},
      {{}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::optional<ProxyAnswer> answer = LibproxyAnswer(c.proxies);
    ASSERT_EQ(answer.has_value(), c.accessType.has_value());
    if (!answer) continue;
    EXPECT_EQ(answer->accessType, *c.accessType);
    EXPECT_EQ(answer->proxy, c.list);
  }
}

}  // namespace
}  // namespace brevault::platform

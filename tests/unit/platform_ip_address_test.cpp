/*
 * Checks how ParseIpAddress and IpAddress sort IPv4 and IPv6 addresses into loopback, private,
 * link-local, multicast and unspecified classes, at and just past the edges of each range, and
 * which inputs parse at all.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/ip_address.h"

namespace brevault::platform {
namespace {

// The classes an address belongs to, in one letter each: L loopback, P private, U link-local
// unicast, M multicast, m link-local multicast, 0 unspecified.
std::string Classes(const IpAddress& a) {
  // Letters are appended in a fixed order, so an address in two classes gives one exact string
  // such as "Mm".
  std::string out;
  if (a.IsLoopback()) out += 'L';
  if (a.IsPrivate()) out += 'P';
  if (a.IsLinkLocalUnicast()) out += 'U';
  if (a.IsMulticast()) out += 'M';
  if (a.IsLinkLocalMulticast()) out += 'm';
  if (a.IsUnspecified()) out += '0';
  return out;
}

TEST(PlatformIpAddress, ClassifiesTheSpecialRanges) {
  // IPv4-mapped addresses ::ffff:a.b.c.d are classed as their IPv4 address. ff02::1 and ff12::1
  // both count as link-local multicast, while ff0e::1 counts only as multicast.
  struct Case {
    const char* address;
    const char* classes;
  } cases[] = {
      {"127.0.0.1", "L"},
      {"127.255.0.9", "L"},
      {"::1", "L"},
      {"10.0.0.1", "P"},
      {"172.16.0.1", "P"},
      {"172.31.255.255", "P"},
      {"172.32.0.1", ""},
      {"172.15.0.1", ""},
      {"192.168.1.1", "P"},
      {"192.169.0.1", ""},
      {"fc00::1", "P"},
      {"fdff::1", "P"},
      {"fe00::1", ""},
      {"169.254.169.254", "U"},
      {"fe80::1", "U"},
      {"febf::1", "U"},
      {"fec0::1", ""},
      {"224.0.0.251", "Mm"},
      {"224.0.1.1", "M"},
      {"239.1.2.3", "M"},
      {"240.0.0.1", ""},
      {"ff02::1", "Mm"},
      {"ff12::1", "Mm"},
      {"ff0e::1", "M"},
      {"0.0.0.0", "0"},
      {"::", "0"},
      {"0.0.0.1", ""},
      {"::ffff:127.0.0.1", "L"},
      {"::ffff:10.0.0.1", "P"},
      {"::ffff:93.184.216.34", ""},
      {"93.184.216.34", ""},
      {"2001:db8::1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::optional<IpAddress> ip = ParseIpAddress(c.address);
    ASSERT_TRUE(ip);
    EXPECT_EQ(Classes(*ip), c.classes);
  }
  // A mapped address reports IsV4, and FromV4 builds the same bytes the parser stores for the
  // dotted form.
  EXPECT_TRUE(ParseIpAddress("::ffff:1.2.3.4")->IsV4());
  EXPECT_EQ(IpAddress::FromV4({1, 2, 3, 4}).bytes, ParseIpAddress("1.2.3.4")->bytes);
  // Brackets around an address and host names are refused rather than stripped or resolved.
  EXPECT_FALSE(ParseIpAddress("[::1]"));
  EXPECT_FALSE(ParseIpAddress("example.com"));
}

}  // namespace
}  // namespace brevault::platform

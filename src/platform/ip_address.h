// IP addresses and CIDR blocks written as text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brevault::platform {

// An IPv4 address is held in its IPv4-mapped IPv6 form (::ffff:a.b.c.d).
struct IpAddress {
  std::array<uint8_t, 16> bytes{};

  // From the four bytes of an IPv4 address in network order.
  static IpAddress FromV4(const std::array<uint8_t, 4>& octets);

  bool IsV4() const;
  // 127.0.0.0/8 or ::1.
  bool IsLoopback() const;
  // 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16 or fc00::/7.
  bool IsPrivate() const;
  // 169.254.0.0/16 or fe80::/10.
  bool IsLinkLocalUnicast() const;
  // 224.0.0.0/24, or IPv6 multicast of link-local scope (ffX2::/16).
  bool IsLinkLocalMulticast() const;
  // 224.0.0.0/4 or ff00::/8.
  bool IsMulticast() const;
  // 0.0.0.0 or ::.
  bool IsUnspecified() const;
};

// Dotted IPv4 or IPv6 text without brackets or zone; unset for anything else.
std::optional<IpAddress> ParseIpAddress(std::string_view text);

struct IpNetwork {
  IpAddress base;
  int prefixBits = 0;  // of the family's own width (32 or 128)
  bool v4 = false;
  bool Contains(const IpAddress& address) const;
};

// "address/bits"; unset when either half does not parse or the bits exceed the family's width.
std::optional<IpNetwork> ParseCidr(std::string_view text);

}  // namespace brevault::platform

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
  bool IsV4() const;
  // 127.0.0.0/8 or ::1.
  bool IsLoopback() const;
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

// IP addresses as the resolver and the socket layer hand them over.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevault::platform {

struct IpAddress {
  bool isV4 = false;
  // Network byte order; an IPv4 address fills the first four bytes.
  std::array<uint8_t, 16> bytes{};

  // The IPv4 address inside an IPv4-mapped IPv6 address (::ffff:a.b.c.d); else unchanged.
  IpAddress Unmapped() const;
};

// A dotted IPv4 address or an IPv6 address without brackets or zone; unset for anything else.
std::optional<IpAddress> ParseIpAddress(std::string_view text);
std::string FormatIpAddress(const IpAddress& address);

}  // namespace brevault::platform

/*
 * Parses and tests IP addresses stored as 16 bytes, with IPv4 held in the IPv4-mapped form: ten
 * zero bytes, two 0xff bytes, then the four address bytes. IsV4 checks that prefix, Contains
 * compares prefix bits starting at byte 12 for IPv4 networks and at byte 0 for IPv6, and ParseCidr
 * builds a network from address text and a bit count.
 */
#include "platform/ip_address.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>
#include <string>

namespace brevault::platform {

namespace {
constexpr std::array<uint8_t, 12> kV4MappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
}  // namespace

bool IpAddress::IsV4() const {
  return std::memcmp(bytes.data(), kV4MappedPrefix.data(), kV4MappedPrefix.size()) == 0;
}

bool IpAddress::IsLoopback() const {
  if (IsV4()) return bytes[12] == 127;
  std::array<uint8_t, 16> one{};
  one[15] = 1;
  return bytes == one;
}

std::optional<IpAddress> ParseIpAddress(std::string_view text) {
  std::string copy(text);  // inet_pton needs a terminated string
  IpAddress address;
  in_addr v4{};
  if (inet_pton(AF_INET, copy.c_str(), &v4) == 1) {
    std::memcpy(address.bytes.data(), kV4MappedPrefix.data(), kV4MappedPrefix.size());
    std::memcpy(address.bytes.data() + 12, &v4, 4);
    return address;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, copy.c_str(), &v6) == 1) {
    std::memcpy(address.bytes.data(), &v6, 16);
    return address;
  }
  return std::nullopt;
}

bool IpNetwork::Contains(const IpAddress& address) const {
  // A network never contains an address of the other family, so a mapped IPv4 address never
  // matches an IPv6 network.
  if (v4 != address.IsV4()) return false;
  int offset = v4 ? 12 : 0;
  int bits = prefixBits;
  for (int i = offset; bits > 0; ++i, bits -= 8) {
    // Whole bytes are compared fully and the last partial byte keeps only its top bits; for
    // example, 20 bits over IPv4 checks bytes 12 and 13 fully and byte 14 under mask 0xf0.
    uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
    if ((address.bytes[i] & mask) != (base.bytes[i] & mask)) return false;
  }
  return true;
}

std::optional<IpNetwork> ParseCidr(std::string_view text) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view addressText = text.substr(0, slash);
  std::string_view bitsText = text.substr(slash + 1);
  auto address = ParseIpAddress(addressText);
  if (!address || bitsText.empty()) return std::nullopt;
  int bits = 0;
  auto [end, error] = std::from_chars(bitsText.data(), bitsText.data() + bitsText.size(), bits);
  // Any text after the digits rejects the block; a negative count parses here and is rejected by
  // the range check below.
  if (error != std::errc() || end != bitsText.data() + bitsText.size()) return std::nullopt;
  // A dotted address is an IPv4 block even though it is held in the mapped form.
  bool v4 = addressText.find(':') == std::string_view::npos;
  if (bits < 0 || bits > (v4 ? 32 : 128)) return std::nullopt;
  return IpNetwork{*address, bits, v4};
}

}  // namespace brevault::platform

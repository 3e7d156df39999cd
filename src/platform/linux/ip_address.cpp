#include "platform/ip_address.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>
#include <string>

namespace brevault::platform {

namespace {
constexpr std::array<uint8_t, 12> kV4MappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
}  // namespace

IpAddress IpAddress::FromV4(const std::array<uint8_t, 4>& octets) {
  IpAddress address;
  std::memcpy(address.bytes.data(), kV4MappedPrefix.data(), kV4MappedPrefix.size());
  std::memcpy(address.bytes.data() + 12, octets.data(), octets.size());
  return address;
}

bool IpAddress::IsV4() const {
  return std::memcmp(bytes.data(), kV4MappedPrefix.data(), kV4MappedPrefix.size()) == 0;
}

bool IpAddress::IsLoopback() const {
  if (IsV4()) return bytes[12] == 127;
  std::array<uint8_t, 16> one{};
  one[15] = 1;
  return bytes == one;
}

bool IpAddress::IsPrivate() const {
  if (IsV4()) {
    return bytes[12] == 10 || (bytes[12] == 172 && (bytes[13] & 0xf0) == 16) ||
           (bytes[12] == 192 && bytes[13] == 168);
  }
  return (bytes[0] & 0xfe) == 0xfc;
}

bool IpAddress::IsLinkLocalUnicast() const {
  if (IsV4()) return bytes[12] == 169 && bytes[13] == 254;
  return bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
}

bool IpAddress::IsLinkLocalMulticast() const {
  if (IsV4()) return bytes[12] == 224 && bytes[13] == 0 && bytes[14] == 0;
  return bytes[0] == 0xff && (bytes[1] & 0x0f) == 0x02;
}

bool IpAddress::IsMulticast() const {
  if (IsV4()) return (bytes[12] & 0xf0) == 0xe0;
  return bytes[0] == 0xff;
}

bool IpAddress::IsUnspecified() const {
  if (IsV4()) return bytes[12] == 0 && bytes[13] == 0 && bytes[14] == 0 && bytes[15] == 0;
  return bytes == std::array<uint8_t, 16>{};
}

std::optional<IpAddress> ParseIpAddress(std::string_view text) {
  std::string copy(text);  // inet_pton needs a terminated string
  IpAddress address;
  std::array<uint8_t, 4> v4{};
  if (inet_pton(AF_INET, copy.c_str(), v4.data()) == 1) return IpAddress::FromV4(v4);
  in6_addr v6{};
  if (inet_pton(AF_INET6, copy.c_str(), &v6) == 1) {
    std::memcpy(address.bytes.data(), &v6, 16);
    return address;
  }
  return std::nullopt;
}

bool IpNetwork::Contains(const IpAddress& address) const {
  if (v4 != address.IsV4()) return false;
  int offset = v4 ? 12 : 0;
  int bits = prefixBits;
  for (int i = offset; bits > 0; ++i, bits -= 8) {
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
  if (error != std::errc() || end != bitsText.data() + bitsText.size()) return std::nullopt;
  // A dotted address is an IPv4 block even though it is held in the mapped form.
  bool v4 = addressText.find(':') == std::string_view::npos;
  if (bits < 0 || bits > (v4 ? 32 : 128)) return std::nullopt;
  return IpNetwork{*address, bits, v4};
}

}  // namespace brevault::platform

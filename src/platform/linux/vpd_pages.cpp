/*
 * Reads the serial number and the identification from raw SCSI VPD pages. A shared check confirms
 * the page code in byte 1 and that the page holds the big-endian body length given by bytes 2 and
 * 3. The serial body is then filtered to printable ASCII, and the identification page is
 * hex-encoded.
 */
#include "platform/linux/vpd_pages.h"

#include <cstdint>
#include <optional>

namespace brevault::platform {

namespace {

constexpr size_t kHeaderSize = 4;

// The page's body (after the header) when the page has code `code` and holds all of it.
std::optional<std::string_view> PageBody(std::string_view page, uint8_t code) {
  if (page.size() < kHeaderSize || static_cast<uint8_t>(page[1]) != code) return std::nullopt;
  // For example, bytes 2 and 3 of 0x00 0x10 give a 16-byte body; any bytes past it are ignored.
  size_t length =
      (static_cast<size_t>(static_cast<uint8_t>(page[2])) << 8) | static_cast<uint8_t>(page[3]);
  if (page.size() < kHeaderSize + length) return std::nullopt;
  return page.substr(kHeaderSize, length);
}

}  // namespace

std::string PrintableAscii(std::string_view text) {
  std::string printable;
  for (char c : text) {
    // Tabs, newlines and all bytes of 127 and above are dropped along with control characters.
    if (c >= 32 && c <= 126) printable.push_back(c);
  }
  return printable;
}

std::string SerialFromVpdPage80(std::string_view page) {
  std::optional<std::string_view> body = PageBody(page, 0x80);
  return body ? PrintableAscii(*body) : std::string();
}

std::string UniqueIdFromVpdPage83(std::string_view page) {
  std::optional<std::string_view> body = PageBody(page, 0x83);
  if (!body || body->empty()) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // The hex covers the 4-byte header as well as the body, and stops at the stated length.
  for (char c : page.substr(0, kHeaderSize + body->size())) {
    auto byte = static_cast<uint8_t>(c);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0f]);
  }
  return hex;
}

}  // namespace brevault::platform

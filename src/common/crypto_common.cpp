// The parts of crypto.h that need no cryptographic library: hex, one-shot digests and random text,
// built on the primitives (the hasher, the random source) each system provides.
#include <fmt/format.h>

#include "common/crypto.h"

namespace brevault {

namespace {

std::span<const unsigned char> AsBytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Each byte becomes two characters from the 16-digit table, high nibble first; 0xA7 gives "a7"
// with the lower-case table. The output is exactly twice the input length.
std::string Hex(std::span<const unsigned char> bytes, std::string_view digits) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
  }
  return out;
}

// Maps a hex digit to 0–15 and any other character, including non-ASCII bytes, to -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Views the characters as bytes without copying and feeds them to the span overload.
void Sha256Hasher::Update(std::string_view data) { Update(AsBytes(data)); }

Sha256Digest Sha256(std::span<const unsigned char> data) {
  Sha256Hasher hasher;
  hasher.Update(data);
  return hasher.Final();
}

Sha256Digest Sha256(std::string_view data) { return Sha256(AsBytes(data)); }

std::string HexLower(std::span<const unsigned char> bytes) {
  return Hex(bytes, "0123456789abcdef");
}

std::string HexLower(std::string_view bytes) { return HexLower(AsBytes(bytes)); }

std::string HexUpper(std::span<const unsigned char> bytes) {
  return Hex(bytes, "0123456789ABCDEF");
}

Result<std::string> HexDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  // Decodes pair by pair, "4a" giving high 4 and low 10 and so byte 0x4A. With an odd length the
  // last character is never read here.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int high = HexValue(text[i]);
    int low = HexValue(text[i + 1]);
    if (high < 0) return Fail(fmt::format("invalid hex digit at input byte {}", i));
    if (low < 0) return Fail(fmt::format("invalid hex digit at input byte {}", i + 1));
    out += static_cast<char>((high << 4) | low);
  }
  // Odd length is checked only after every full pair, so "zz1" reports the bad digit at byte 0
  // instead.
  if (text.size() % 2 != 0) return Fail("odd length hex string");
  return out;
}

std::string RandomDigits(size_t count) {
  std::string digits;
  digits.reserve(count);
  // Bytes 250–255 are dropped, so a round can fall short; each round asks only for the digits
  // still missing. A count of 0 returns "" without reading the random source.
  while (digits.size() < count) {
    for (unsigned char byte : RandomBytes(count - digits.size())) {
      // 250 is the largest multiple of 10 below 256; higher bytes would favour small digits.
      if (byte < 250) digits += static_cast<char>('0' + byte % 10);
    }
  }
  return digits;
}

std::string RandomHexToken(size_t byteCount) { return HexLower(RandomBytes(byteCount)); }

}  // namespace brevault

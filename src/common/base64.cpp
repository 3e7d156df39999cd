/*
 * Standard-alphabet Base64. Both decoders first check the padding, or its absence, and then share
 * DecodeBase64Digits. That function shifts six bits per character into a buffer and emits a byte
 * whenever eight are available. Every error names the byte position of the first input it rejects.
 */
#include "common/base64.h"

#include <cstdint>

#include <fmt/format.h>

namespace brevault {

namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  size_t index = kBase64Alphabet.find(c);
  return index == std::string_view::npos ? -1 : static_cast<int>(index);
}

std::unexpected<Error> IllegalBase64(size_t position) {
  return Fail(fmt::format("illegal base64 data at input byte {}", position));
}

// Decodes the characters of `text` up to `end` (no "=" among them); a trailing group of two or
// three characters yields one or two bytes.
Result<std::string> DecodeBase64Digits(std::string_view text, size_t end) {
  // A lone last character carries only 6 bits, too few for a byte, so it is refused at its own
  // position.
  if (end % 4 == 1) return IllegalBase64(end - 1);
  std::string out;
  out.reserve(end / 4 * 3 + 2);
  // Fewer than 8 bits stay pending after each step. Bits shifted past the top of the buffer were
  // already emitted, and the final mask drops them. Leftover bits at the end are discarded, as in
  // "QQ": 12 bits, one byte, 4 bits dropped.
  uint32_t buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < end; ++i) {
    int value = Base64Value(text[i]);
    if (value < 0) return IllegalBase64(i);
    buffer = (buffer << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Every started group of 3 bytes takes 4 characters, so 4 bytes take 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t group = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kBase64Alphabet[(group >> shift) & 0x3F];
  }
  size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // One leftover byte gives two characters and "=="; two give three characters and "=".
  uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
  if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
  out += kBase64Alphabet[(group >> 18) & 0x3F];
  out += kBase64Alphabet[(group >> 12) & 0x3F];
  out += rest == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=';
  out += '=';
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  // The error points at the start of the incomplete last group: a 10-character text fails at 8.
  if (text.size() % 4 != 0) return IllegalBase64(text.size() - text.size() % 4);
  size_t end = text.size();
  // At most two "=" and only at the very end ("xx==" or "xxx=").
  if (end > 0 && text[end - 1] == '=') --end;
  if (end > 0 && text[end - 1] == '=' && end % 4 == 3) --end;
  if (end % 4 == 1) return IllegalBase64(end);
  // Any "=" before the padding is an error.
  size_t stray = text.substr(0, end).find('=');
  if (stray != std::string_view::npos) return IllegalBase64(stray);
  return DecodeBase64Digits(text, end);
}

Result<std::string> Base64DecodeUnpadded(std::string_view text) {
  // Length is not checked here, but a remainder of one character is still refused by
  // DecodeBase64Digits.
  size_t pad = text.find('=');
  if (pad != std::string_view::npos) return IllegalBase64(pad);
  return DecodeBase64Digits(text, text.size());
}

}  // namespace brevault

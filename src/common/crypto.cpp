#include "common/crypto.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace brevault {

namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::span<const unsigned char> AsBytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Tokens and temporary names must never be predictable; there is no safe way on.
[[noreturn]] void RandomSourceFailed() {
  std::fprintf(stderr, "cryptographic random source failed\n");
  std::abort();
}

std::string Hex(std::span<const unsigned char> bytes, std::string_view digits) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
  if (end % 4 == 1) return IllegalBase64(end - 1);
  std::string out;
  out.reserve(end / 4 * 3 + 2);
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

struct Sha256Hasher::State {
  EVP_MD_CTX* context = nullptr;
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    std::fprintf(stderr, "failed to initialise SHA-256\n");
    std::abort();
  }
}

Sha256Hasher::~Sha256Hasher() { EVP_MD_CTX_free(state_->context); }

void Sha256Hasher::Update(std::span<const unsigned char> data) {
  EVP_DigestUpdate(state_->context, data.data(), data.size());
}

void Sha256Hasher::Update(std::string_view data) { Update(AsBytes(data)); }

Sha256Digest Sha256Hasher::Final() {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest.data(), &length);
  return digest;
}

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
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int high = HexValue(text[i]);
    int low = HexValue(text[i + 1]);
    if (high < 0) return Fail(fmt::format("invalid hex digit at input byte {}", i));
    if (low < 0) return Fail(fmt::format("invalid hex digit at input byte {}", i + 1));
    out += static_cast<char>((high << 4) | low);
  }
  if (text.size() % 2 != 0) return Fail("odd length hex string");
  return out;
}

std::string RandomBytes(size_t count) {
  std::string out(count, '\0');
  if (count > 0 &&
      RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
    RandomSourceFailed();
  }
  return out;
}

std::string RandomDigits(size_t count) {
  std::string digits;
  digits.reserve(count);
  while (digits.size() < count) {
    for (unsigned char byte : RandomBytes(count - digits.size())) {
      // 250 is the largest multiple of 10 below 256; higher bytes would favour small digits.
      if (byte < 250) digits += static_cast<char>('0' + byte % 10);
    }
  }
  return digits;
}

std::string RandomHexToken(size_t byteCount) { return HexLower(RandomBytes(byteCount)); }

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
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
  uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
  if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
  out += kBase64Alphabet[(group >> 18) & 0x3F];
  out += kBase64Alphabet[(group >> 12) & 0x3F];
  out += rest == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=';
  out += '=';
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return IllegalBase64(text.size() - text.size() % 4);
  size_t end = text.size();
  // At most two "=" and only at the very end ("xx==" or "xxx=").
  if (end > 0 && text[end - 1] == '=') --end;
  if (end > 0 && text[end - 1] == '=' && end % 4 == 3) --end;
  if (end % 4 == 1) return IllegalBase64(end);
  size_t stray = text.substr(0, end).find('=');
  if (stray != std::string_view::npos) return IllegalBase64(stray);
  return DecodeBase64Digits(text, end);
}

Result<std::string> Base64DecodeUnpadded(std::string_view text) {
  size_t pad = text.find('=');
  if (pad != std::string_view::npos) return IllegalBase64(pad);
  return DecodeBase64Digits(text, text.size());
}

bool VerifyEd25519(std::string_view publicKey, std::string_view message,
                   std::string_view signature) {
  if (publicKey.size() != kEd25519PublicKeySize) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, AsBytes(publicKey).data(),
                                  publicKey.size()),
      &EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return false;
  }
  return EVP_DigestVerify(context.get(), AsBytes(signature).data(), signature.size(),
                          AsBytes(message).data(), message.size()) == 1;
}

}  // namespace brevault

// Hashing, randomness and encodings. The primitives (the hasher, the random source, the Ed25519
// check) come from OpenSSL, or in the Windows build from the system's BCrypt; VerifyEd25519 exists
// only with OpenSSL. Base64 is plain C++ (common/base64.h) and comes with this header for its
// callers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/base64.h"
#include "common/error.h"

namespace brevault {

using Sha256Digest = std::array<unsigned char, 32>;

Sha256Digest Sha256(std::span<const unsigned char> data);
Sha256Digest Sha256(std::string_view data);

// Incremental SHA-256.
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;
  void Update(std::span<const unsigned char> data);
  void Update(std::string_view data);
  Sha256Digest Final();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string HexLower(std::span<const unsigned char> bytes);
std::string HexLower(std::string_view bytes);
std::string HexUpper(std::span<const unsigned char> bytes);
// Hexadecimal digits of either case, two per byte.
Result<std::string> HexDecode(std::string_view text);

// Bytes from the system's cryptographic random source. The source does not fail once the system
// has seeded it; if it ever does, the process stops rather than hand out predictable bytes.
std::string RandomBytes(size_t count);
// `count` random decimal digits.
std::string RandomDigits(size_t count);
// A random token of `byteCount` bytes as lower-case hex.
std::string RandomHexToken(size_t byteCount);

// Whether `a` and `b` hold the same bytes, in time that depends only on their lengths: for
// comparing secrets.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

constexpr size_t kEd25519PublicKeySize = 32;
// Whether `signature` is a valid Ed25519 signature of `message` under the 32-byte `publicKey`.
bool VerifyEd25519(std::string_view publicKey, std::string_view message,
                   std::string_view signature);

}  // namespace brevault

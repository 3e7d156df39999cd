// The cryptographic primitives of common/crypto.h through the system's BCrypt (present in WinPE
// too); hex, one-shot digests and random text come from common/crypto_common.cpp.
#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>

#include "common/crypto.h"

namespace brevault {

namespace {

[[noreturn]] void Abort(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

BCRYPT_ALG_HANDLE Sha256Provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      Abort("failed to initialise SHA-256");
    }
    return opened;
  }();
  return provider;
}

}  // namespace

struct Sha256Hasher::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
  // The system allocates the hash object itself when none is given.
  if (!BCRYPT_SUCCESS(
          BCryptCreateHash(Sha256Provider(), &state_->hash, nullptr, 0, nullptr, 0, 0))) {
    Abort("failed to initialise SHA-256");
  }
}

Sha256Hasher::~Sha256Hasher() {
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
}

void Sha256Hasher::Update(std::span<const unsigned char> data) {
  // BCryptHashData takes at most 4 GiB at once.
  constexpr size_t kMaxChunk = 1UL << 30;
  while (!data.empty()) {
    size_t size = std::min(data.size(), kMaxChunk);
    BCryptHashData(state_->hash, const_cast<unsigned char*>(data.data()), static_cast<ULONG>(size),
                   0);
    data = data.subspan(size);
  }
}

Sha256Digest Sha256Hasher::Final() {
  Sha256Digest digest{};
  BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  return digest;
}

std::string RandomBytes(size_t count) {
  std::string out(count, '\0');
  if (count > 0 && !BCRYPT_SUCCESS(BCryptGenRandom(
                       nullptr, reinterpret_cast<unsigned char*>(out.data()),
                       static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    // Tokens and temporary names must never be predictable; there is no safe way on.
    Abort("cryptographic random source failed");
  }
  return out;
}

}  // namespace brevault

// The cryptographic primitives of crypto.h through OpenSSL; what is built on them lives in
// crypto_common.cpp, which the Windows build shares with its own primitives.
#include "common/crypto.h"

#include <cstdio>
#include <cstdlib>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace brevault {

namespace {

// Views the same bytes as unsigned for OpenSSL, without copying.
std::span<const unsigned char> AsBytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Tokens and temporary names must never be predictable; there is no safe way on.
[[noreturn]] void RandomSourceFailed() {
  // Aborts rather than return bytes that could be predictable.
  std::fprintf(stderr, "cryptographic random source failed\n");
  std::abort();
}

}  // namespace

// Holds the OpenSSL digest context, which the hasher owns and frees in its destructor.
struct Sha256Hasher::State {
  EVP_MD_CTX* context = nullptr;
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  // A failed allocation or initialisation aborts, so Update and Final can rely on a live context.
  if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    std::fprintf(stderr, "failed to initialise SHA-256\n");
    std::abort();
  }
}

Sha256Hasher::~Sha256Hasher() { EVP_MD_CTX_free(state_->context); }

void Sha256Hasher::Update(std::span<const unsigned char> data) {
  EVP_DigestUpdate(state_->context, data.data(), data.size());
}

// Writes the 32-byte digest. The context is not reinitialised, so hashing more data needs a new
// hasher.
Sha256Digest Sha256Hasher::Final() {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest.data(), &length);
  return digest;
}

// A count of 0 skips OpenSSL and returns an empty string.
std::string RandomBytes(size_t count) {
  std::string out(count, '\0');
  if (count > 0 &&
      RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
    RandomSourceFailed();
  }
  return out;
}

// Only a length mismatch returns early. Equal-length inputs are compared in time that does not
// depend on where they differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool VerifyEd25519(std::string_view publicKey, std::string_view message,
                   std::string_view signature) {
  // Only a raw key of the Ed25519 public key size is accepted; anything else is false without
  // calling OpenSSL.
  if (publicKey.size() != kEd25519PublicKeySize) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, AsBytes(publicKey).data(),
                                  publicKey.size()),
      &EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  // Ed25519 is verified in one call with no separate digest. Any setup or verification failure
  // gives false, so a malformed key and a bad signature look the same to the caller.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return false;
  }
  return EVP_DigestVerify(context.get(), AsBytes(signature).data(), signature.size(),
                          AsBytes(message).data(), message.size()) == 1;
}

}  // namespace brevault

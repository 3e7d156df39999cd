/*
 * Decodes the configured Ed25519 public key by trying padded Base64, then unpadded Base64, then
 * hex, and keeps the first result of kEd25519PublicKeySize bytes. Blank text means no key.
 */
#include "update/update_settings.h"

#include <fmt/format.h>

#include "common/crypto.h"
#include "common/text.h"

namespace brevault {

Result<std::optional<std::string>> configuredUpdaterPublicKey(std::string_view text) {
  std::string_view trimmed = TrimSpace(text);
  if (trimmed.empty()) return std::optional<std::string>();
  for (auto decode : {&Base64Decode, &Base64DecodeUnpadded, &HexDecode}) {
    Result<std::string> key = decode(trimmed);
    if (key && key->size() == kEd25519PublicKeySize) return std::optional<std::string>(*key);
  }
  return Fail(fmt::format("updater public key must decode to {} bytes", kEd25519PublicKeySize));
}

}  // namespace brevault

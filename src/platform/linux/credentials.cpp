// Credentials in the Secret Service (libsecret): one item per target name, in the default
// (persistent) collection, found by a "target" attribute of our own schema.
#include "platform/credentials.h"

#include <libsecret/secret.h>

#include <fmt/format.h>

namespace brevault::platform {

const Error ErrCredentialNotFound = Error::Sentinel("credential not found");

namespace {

const SecretSchema* CredentialSchema() {
  static const SecretSchema schema = [] {
    SecretSchema value{};
    value.name = "com.brevault.Credential";
    value.flags = SECRET_SCHEMA_NONE;
    value.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return value;
  }();
  return &schema;
}

// Takes ownership of `error`.
Error SecretError(std::string_view op, const std::string& target, GError* error) {
  Error result(fmt::format("{} credential {}: {}", op, Quote(target), error->message));
  g_error_free(error);
  return result;
}

Status StoreSecret(const std::string& target, const std::string& secret) {
  GError* error = nullptr;
  gboolean stored = secret_password_store_sync(CredentialSchema(), SECRET_COLLECTION_DEFAULT,
                                               target.c_str(), secret.c_str(), nullptr, &error,
                                               "target", target.c_str(), nullptr);
  if (error != nullptr) return Fail(SecretError("store", target, error));
  if (!stored) return Fail(fmt::format("store credential {}: not stored", Quote(target)));
  return Ok();
}

Result<std::string> LoadSecret(const std::string& target) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(CredentialSchema(), nullptr, &error, "target",
                                              target.c_str(), nullptr);
  if (error != nullptr) return Fail(SecretError("load", target, error));
  if (secret == nullptr) {
    return Fail(fmt::format("load credential {}", Quote(target)), ErrCredentialNotFound);
  }
  std::string value(secret);
  secret_password_free(secret);  // wipes the copy libsecret made
  return value;
}

Status RemoveSecret(const std::string& target) {
  GError* error = nullptr;
  // False without an error means there was nothing to delete, which counts as deleted.
  secret_password_clear_sync(CredentialSchema(), nullptr, &error, "target", target.c_str(),
                             nullptr);
  if (error != nullptr) return Fail(SecretError("delete", target, error));
  return Ok();
}

}  // namespace

CredentialStore SystemCredentialStore() { return {StoreSecret, LoadSecret, RemoveSecret}; }

CredentialStore credentials = SystemCredentialStore();

}  // namespace brevault::platform

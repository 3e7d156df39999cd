// Credentials in the Secret Service (libsecret): one item per target name, in the default
// (persistent) collection, found by a "target" attribute of our own schema.
#include "platform/credentials.h"

#include <libsecret/secret.h>

#include <fmt/format.h>

namespace brevault::platform {

const Error ErrCredentialNotFound = Error::Sentinel("credential not found");
const Error ErrCredentialStoreUnavailable =
    Error::Sentinel("no keyring (Secret Service) is running");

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

// The bus answered that nothing provides the service, or that starting it failed.
bool IsMissingService(const GError* error) {
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      return true;
    default:
      return false;
  }
}

// Asked only after a failure: without a session bus no Secret Service can be reached, whatever
// the failure said (libsecret reports that as a plain I/O or spawn error).
bool SessionBusReachable() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_error_free(error);
    return false;
  }
  g_object_unref(bus);
  return true;
}

// Takes ownership of `error`.
Error SecretError(std::string_view op, const std::string& target, GError* error) {
  std::string context = fmt::format("{} credential {}", op, Quote(target));
  std::string detail = error->message;
  bool unreachable = IsMissingService(error) || !SessionBusReachable();
  g_error_free(error);
  if (unreachable) {
    return Error::Wrap(context, Error::WithDetail(ErrCredentialStoreUnavailable, detail));
  }
  return Error(fmt::format("{}: {}", context, detail));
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

// Secrets stored by target name in the system's credential store (Secret Service on Linux),
// reached through replaceable values.
#pragma once

#include <functional>
#include <string>

#include "common/error.h"

namespace brevault::platform {

// Wrapped by `load` when no credential has the target name.
extern const Error ErrCredentialNotFound;
// Wrapped by every operation when no credential store can be reached at all ("no keyring (Secret
// Service) is running"), as on a machine without a desktop session; the detail says why.
extern const Error ErrCredentialStoreUnavailable;

struct CredentialStore {
  std::function<Status(const std::string& target, const std::string& secret)> store;
  // A missing credential is an error that wraps ErrCredentialNotFound.
  std::function<Result<std::string>(const std::string& target)> load;
  // Deleting a missing credential succeeds.
  std::function<Status(const std::string& target)> remove;
};

CredentialStore SystemCredentialStore();

// Tests replace it; everything else calls it.
extern CredentialStore credentials;

}  // namespace brevault::platform

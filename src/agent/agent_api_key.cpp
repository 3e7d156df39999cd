/*
 * Saves, finds and clears the API key, which lives in one of two places: the keyring first, a
 * per-user key file second. `FindStoredKey` is the single lookup behind reading, the has-key check
 * and the status. The keyring's key wins whenever it is non-blank. Each save leaves a key in only
 * one place: a keyring save removes the file, and a file save removes the keyring entry, undoing
 * the file write if that removal fails. Clearing attempts both removals and reports their failures
 * together.
 */
#include "agent/agent_api_key.h"

#include <vector>

#include "agent/agent_key_file.h"
#include "common/text.h"
#include "platform/credentials.h"

namespace brevault {

namespace {

// Which store the found key came from; `StorageName` turns it into the status string.
enum class KeyPlace { kKeyring, kFile };

struct StoredKey {
  std::string key;
  KeyPlace place;
};

// A value of only whitespace counts as no key.
bool IsBlank(std::string_view text) { return TrimSpace(text).empty(); }

// Not a failure of a keyring that holds no key: there is simply nothing in it to use or remove.
bool KeyringHasNone(const Error& error) {
  // An unavailable keyring is treated like an empty one here, for removals only. `FindStoredKey`
  // excuses only not-found, so there an unavailable keyring is still reported.
  return error.Is(platform::ErrCredentialNotFound) ||
         error.Is(platform::ErrCredentialStoreUnavailable);
}

Result<StoredKey> FindStoredKey() {
  Result<std::string> kept = platform::credentials.load(kAgentApiKeyTarget);
  // The keyring's value is returned as loaded, untrimmed; only the file's value is trimmed below.
  if (kept && !IsBlank(*kept)) return StoredKey{std::move(*kept), KeyPlace::kKeyring};
  Result<std::string> filed = ReadAgentApiKeyFile();
  if (filed && !IsBlank(*filed)) {
    return StoredKey{std::string(TrimSpace(*filed)), KeyPlace::kFile};
  }
  // Neither has a key: the failure that explains most.
  if (!kept && !kept.error().Is(platform::ErrCredentialNotFound)) return Fail(kept.error());
  if (!filed && !IsNotExist(filed.error())) return Fail(filed.error());
  return Fail("no Olvi Agent API key is stored");
}

std::string StorageName(KeyPlace place) { return place == KeyPlace::kKeyring ? "keyring" : "file"; }

// For example "  abc \n" becomes "abc"; input of only whitespace is rejected.
Result<std::string> TrimmedKey(const std::string& key) {
  std::string_view trimmed = TrimSpace(key);
  if (trimmed.empty()) return Fail("API key is required");
  return std::string(trimmed);
}

}  // namespace

Result<std::string> readAgentApiKey() {
  Result<StoredKey> found = FindStoredKey();
  if (!found) return Fail(found.error());
  return std::move(found->key);
}

void to_json(Json& json, const AgentApiKeyStatus& status) {
  json = Json{{"saved", status.saved}, {"storage", status.storage}, {"keyFile", status.keyFile}};
}

Status SaveAgentApiKey(App&, const std::string& key) {
  Result<std::string> trimmed = TrimmedKey(key);
  if (!trimmed) return Fail(trimmed.error());
  // The keyring is written before the file is removed, so a failed removal still leaves the new
  // key stored. It is also the copy that is read first.
  Status stored = platform::credentials.store(kAgentApiKeyTarget, *trimmed);
  if (!stored) return Fail("failed to store Olvi Agent API key", stored.error());
  if (Status removed = RemoveAgentApiKeyFile(); !removed) {
    return Fail("Olvi Agent API key saved in the keyring, but failed to remove the old key file",
                removed.error());
  }
  return Ok();
}

Status SaveAgentApiKeyToFile(App&, const std::string& key) {
  Result<std::string> trimmed = TrimmedKey(key);
  if (!trimmed) return Fail(trimmed.error());
  if (Status written = WriteAgentApiKeyFile(*trimmed); !written) {
    return Fail("failed to save Olvi Agent API key to a file", written.error());
  }
  // Removed after the file is written. A keyring that never held a key, or has none available, is
  // not a failure.
  Status removed = platform::credentials.remove(kAgentApiKeyTarget);
  if (!removed && !KeyringHasNone(removed.error())) {
    // The keyring's old key would still be used; take the new file back rather than leave both.
    (void)RemoveAgentApiKeyFile();
    return Fail("failed to remove the old Olvi Agent API key from the keyring", removed.error());
  }
  return Ok();
}

// Any lookup failure, an unreadable store included, counts as no key.
bool HasAgentApiKey(App&) { return FindStoredKey().has_value(); }

AgentApiKeyStatus GetAgentApiKeyStatus(App&) {
  AgentApiKeyStatus status;
  // Filled even when no key is stored, so the settings screen can show where a file would go.
  status.keyFile = AgentApiKeyFilePath().string();
  if (Result<StoredKey> found = FindStoredKey()) {
    status.saved = true;
    status.storage = StorageName(found->place);
  }
  return status;
}

Status ClearAgentApiKey(App&) {
  std::vector<Error> failures;
  // Both removals are attempted even when the first fails, and every failure is joined into one
  // error.
  Status removed = platform::credentials.remove(kAgentApiKeyTarget);
  if (!removed && !KeyringHasNone(removed.error())) failures.push_back(removed.error());
  if (Status deleted = RemoveAgentApiKeyFile(); !deleted) failures.push_back(deleted.error());
  if (!failures.empty()) {
    return Fail("failed to delete stored Olvi Agent API key", Error::Join(failures));
  }
  return Ok();
}

}  // namespace brevault

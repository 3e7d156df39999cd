/*
 * Keeps the assistant API key in one file under the configuration root. Writing first refuses a
 * relative path or one that falls inside an absolute data root, then creates the parent folder and
 * replaces the file atomically with mode 0600. Reading inspects the entry without following it,
 * and accepts only a regular file of at most 64 KiB before loading it whole. Reading and removal
 * both treat a relative path as no file at all.
 */
#include "agent/agent_key_file.h"

#include <fmt/format.h>

#include "app/data_layout.h"
#include "platform/file_system.h"

namespace brevault {

namespace fs = std::filesystem;

namespace {

constexpr const char* kKeyFileName = "agent-api-key";
// Far above any real key; a larger file is not ours.
constexpr uint64_t kMaxKeyFileBytes = 64 * 1024;

// The comparison is lexical only and never touches the disk. For example, /d/a/k relative to /d
// gives "a/k" and counts as inside, while /c/k gives "../c/k" and does not. The folder itself
// gives "." and counts as inside, and an empty result (no relative form exists) counts as outside.
bool IsInside(const fs::path& path, const fs::path& folder) {
  fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

// A configuration home set to the data home would put the key among the data root's files.
Status CheckKeyFileLocation(const fs::path& keyFile) {
  if (!keyFile.is_absolute()) {
    return Fail("no configuration home for the key file: set HOME or XDG_CONFIG_HOME");
  }
  fs::path dataRoot = DataRoot();
  if (dataRoot.is_absolute() && IsInside(keyFile, dataRoot)) {
    return Fail(fmt::format(
        "key file {} would lie in the data folder {}; set XDG_CONFIG_HOME to a folder outside it",
        Quote(keyFile.string()), Quote(dataRoot.string())));
  }
  return Ok();
}

}  // namespace

fs::path AgentApiKeyFilePath() { return ConfigRoot() / kKeyFileName; }

Result<std::string> ReadAgentApiKeyFile() {
  fs::path path = AgentApiKeyFilePath();
  // Without a home there is no key file, and a path relative to wherever we run is none either.
  if (!path.is_absolute()) return Fail("no configuration home for the key file", ErrNotExist);
  std::string quoted = Quote(path.string());
  // Lstat describes the entry itself, so a symbolic link at this path fails the regular-file check
  // below instead of being followed. The size limit is checked before any byte is read.
  Result<platform::FileInfo> info = platform::Lstat(path);
  if (!info) return Fail(fmt::format("failed to inspect key file {}", quoted), info.error());
  if (info->kind != platform::FileKind::kRegular) {
    return Fail(fmt::format("key file {} is not a regular file", quoted));
  }
  if (info->size > kMaxKeyFileBytes) {
    return Fail(fmt::format("key file {} is too large to be a key", quoted));
  }
  Result<std::string> key = platform::ReadFile(path);
  if (!key) return Fail(fmt::format("failed to read key file {}", quoted), key.error());
  return key;
}

Status WriteAgentApiKeyFile(const std::string& key) {
  fs::path path = AgentApiKeyFilePath();
  if (Status checked = CheckKeyFileLocation(path); !checked) return checked;
  if (Status made = platform::MakeDirs(path.parent_path()); !made) {
    return Fail(fmt::format("failed to create folder {}", Quote(path.parent_path().string())),
                made.error());
  }
  if (Status written = platform::WriteFileAtomic(path, key, 0600); !written) {
    return Fail(fmt::format("failed to write key file {}", Quote(path.string())), written.error());
  }
  return Ok();
}

Status RemoveAgentApiKeyFile() {
  fs::path path = AgentApiKeyFilePath();
  if (!path.is_absolute()) return Ok();
  // A missing file is not an error here, so removing twice still succeeds.
  Status removed = platform::RemoveEntry(path);
  if (!removed && !IsNotExist(removed.error())) {
    return Fail(fmt::format("failed to remove key file {}", Quote(path.string())), removed.error());
  }
  return Ok();
}

}  // namespace brevault

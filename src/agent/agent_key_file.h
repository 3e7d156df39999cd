// The assistant API key in a file of the user's own, for a machine where no keyring can keep it
// and the user chose a file: configuration home/Brevault/agent-api-key, readable only by the user
// (0600). Anyone who can read the user's files or their backups can read the key; a keyring would
// encrypt it. The file never lies in the data root, whose folders reach the stick and the
// assistant's tools.
#pragma once

#include <filesystem>
#include <string>

#include "common/error.h"

namespace brevault {

std::filesystem::path AgentApiKeyFilePath();

// The key as stored; an error that IsNotExist recognises when there is no file.
Result<std::string> ReadAgentApiKeyFile();

// Replaces the file with `key` through a temporary file that is 0600 from its creation.
Status WriteAgentApiKeyFile(const std::string& key);

// A missing file counts as removed.
Status RemoveAgentApiKeyFile();

}  // namespace brevault

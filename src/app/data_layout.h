// The data root ("Brevault" under the data home) and its folders, created on first use.
#pragma once

#include <filesystem>

#include "common/error.h"

namespace brevault {

std::filesystem::path DataRoot();
std::filesystem::path CacheRoot();  // cache home/Brevault
// configuration home/Brevault: per-user settings that stay out of the data root.
std::filesystem::path ConfigRoot();

// Each creates its folder with all parents (0755) and returns it; the errors are the system's own
// ("failed to create iso directory: %w" and so on).
Result<std::filesystem::path> EnsureIsoDir();
Result<std::filesystem::path> EnsureTemplatesDir();
Result<std::filesystem::path> EnsurePEDriversDir();
Result<std::filesystem::path> EnsureSoftwaresDir();
Result<std::filesystem::path> EnsureCustomSoftwareDir();
Result<std::filesystem::path> EnsureAgentChatsDir();
Result<std::filesystem::path> EnsureAgentSessionsDir();
Result<std::filesystem::path> EnsureAgentWorkspaceDir();
Result<std::filesystem::path> EnsureToolSetsDir();

}  // namespace brevault
